// Field order and widths of the records hosts read and fill directly.
#include "core/records.h"
#include "orvex.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Each field follows the previous one with no gap beyond its own alignment.
template <typename T> constexpr size_t After(size_t offset)
{
    // Integer division rounds the offset up to the next multiple of T's alignment. With alignment
    // 8, offset 20 gives 27 / 8 * 8 = 24, and 24 stays 24.
    return (offset + alignof(T) - 1) / alignof(T) * alignof(T);
}

// Hosts reach these fields by position, so inserting, removing or reordering one breaks them. The
// total size rules out padding and also covers the fields whose offsets are not listed below.
TEST(RecordLayout, ComInfoIsNineteenConsecutiveInts)
{
    EXPECT_EQ(sizeof(ComInfo), 19 * sizeof(qint32));
    // Written as index times width: field 4 of 4-byte ints starts at byte 16. The unsigned suffix
    // matches the unsigned type of offsetof.
    EXPECT_EQ(offsetof(ComInfo, maxBlockLength), 4 * 4u);
    EXPECT_EQ(offsetof(ComInfo, defaultStation), 6 * 4u);
    EXPECT_EQ(offsetof(ComInfo, retryLimit), 7 * 4u);
    EXPECT_EQ(offsetof(ComInfo, failureCount), 8 * 4u);
    EXPECT_EQ(offsetof(ComInfo, multiStation), 9 * 4u);
    EXPECT_EQ(offsetof(ComInfo, resetField1), 10 * 4u);
    EXPECT_EQ(offsetof(ComInfo, framesInExchange), 11 * 4u);
    EXPECT_EQ(offsetof(ComInfo, framesAnswered), 12 * 4u);
    EXPECT_EQ(offsetof(ComInfo, resetField2), 13 * 4u);
    EXPECT_EQ(offsetof(ComInfo, framing), 14 * 4u);
    EXPECT_EQ(offsetof(ComInfo, originMark), 15 * 4u);
    EXPECT_EQ(offsetof(ComInfo, writeMode), 16 * 4u);
    EXPECT_EQ(offsetof(ComInfo, scanComplete), 17 * 4u);
    EXPECT_EQ(offsetof(ComInfo, notificationTag), 18 * 4u);
}

// Six ints fill bytes 0 to 23 before the first string. Later offsets are computed from the string
// type, because its size and alignment depend on the Qt build and pointer width.
TEST(RecordLayout, VarItemFieldOrder)
{
    EXPECT_EQ(offsetof(VarItem, hostKey), 0u);
    EXPECT_EQ(offsetof(VarItem, hostSubKey), 4u);
    EXPECT_EQ(offsetof(VarItem, direction), 8u);
    EXPECT_EQ(offsetof(VarItem, framingStamp), 12u);
    EXPECT_EQ(offsetof(VarItem, originMark), 16u);
    EXPECT_EQ(offsetof(VarItem, resultCode), 20u);
    EXPECT_EQ(offsetof(VarItem, name), After<QString>(24));
    // No rounding is needed between two members of the same type, since a type's size is a
    // multiple of its alignment.
    EXPECT_EQ(offsetof(VarItem, addressText), offsetof(VarItem, name) + sizeof(QString));
    // The second run of six ints is measured from here. If a QString takes 24 bytes with alignment
    // 8, the strings start at 24 and 48, area at 72 and value at 96.
    const size_t area = After<qint32>(offsetof(VarItem, addressText) + sizeof(QString));
    EXPECT_EQ(offsetof(VarItem, area), area);
    EXPECT_EQ(offsetof(VarItem, address), area + 4);
    EXPECT_EQ(offsetof(VarItem, station), area + 8);
    EXPECT_EQ(offsetof(VarItem, count), area + 12);
    EXPECT_EQ(offsetof(VarItem, aux1), area + 16);
    EXPECT_EQ(offsetof(VarItem, aux2), area + 20);
    EXPECT_EQ(offsetof(VarItem, value), After<QByteArray>(area + 24));
}

// A frame embeds a whole VarItem, so a change to that record also moves the fields behind it here.
TEST(RecordLayout, CommFrameFieldOrder)
{
    EXPECT_EQ(offsetof(CommFrame, request), 0u);
    const size_t lengths = sizeof(QByteArray);
    EXPECT_EQ(offsetof(CommFrame, requestLength), lengths);
    EXPECT_EQ(offsetof(CommFrame, expectedReplyLength), lengths + 4);
    EXPECT_EQ(offsetof(CommFrame, replyDataOffset), lengths + 8);
    EXPECT_EQ(offsetof(CommFrame, replyDataLength), lengths + 12);
    // Four ints follow the request bytes; the record then starts at the next offset that suits its
    // most strictly aligned member.
    EXPECT_EQ(offsetof(CommFrame, item), After<VarItem>(lengths + 16));
    EXPECT_EQ(offsetof(CommFrame, unused7), offsetof(CommFrame, item) + sizeof(VarItem));
    EXPECT_EQ(offsetof(CommFrame, unused8), offsetof(CommFrame, unused7) + 4);
    EXPECT_EQ(offsetof(CommFrame, unused9), offsetof(CommFrame, unused7) + 8);
}

// The string offset is a literal 8 here, so the byte fields and their padding must end exactly
// there.
TEST(RecordLayout, HostVarFieldOrder)
{
    EXPECT_EQ(offsetof(HostVar, hostByte1), 0u);
    EXPECT_EQ(offsetof(HostVar, areaType), 1u);
    EXPECT_EQ(offsetof(HostVar, station), 2u);
    EXPECT_EQ(offsetof(HostVar, hostBytes4), 3u);
    EXPECT_EQ(offsetof(HostVar, addressText), 8u);
    EXPECT_EQ(offsetof(HostVar, name), 8u + sizeof(QString));
    EXPECT_EQ(offsetof(HostVar, count), 8u + 2 * sizeof(QString));
}

// Copying a record copies no string or byte data; both sides point to one buffer until one of them
// is written. A queued copy is therefore cheap and still unaffected by what the host does later.
TEST(RecordCopies, QueuedCopySharesUntilTheHostChangesItsRecord)
{
    VarItem host;
    // Builds a reference-counted buffer at run time; a literal would refer to static data instead.
    host.name = QString::fromLatin1("pump");
    host.value = QByteArray::fromHex("3412");
    const VarItem copy = host;
    EXPECT_TRUE(copy.value.isSharedWith(host.value));
    EXPECT_TRUE(copy.name.isSharedWith(host.name));
    // Writing through the non-const index detaches host first, so copy keeps 34 12.
    host.value[0] = 0x55;
    host.name = QStringLiteral("valve");
    EXPECT_EQ(copy.value, QByteArray::fromHex("3412"));
    EXPECT_EQ(copy.name, QStringLiteral("pump"));
}

TEST(RecordCopies, ResultAssignmentDropsValueBytes)
{
    VarItem entry;
    entry.hostKey = 4;
    entry.hostSubKey = -1;
    entry.direction = 1;
    entry.originMark = 9;
    entry.resultCode = 77;
    entry.name = QStringLiteral("n");
    entry.addressText = QStringLiteral("200");
    entry.area = 3;
    entry.address = 100;
    entry.station = 2;
    entry.count = 2;
    entry.aux1 = -1;
    entry.aux2 = 5;
    entry.value = QByteArray::fromHex("34127856");
    VarItem result;
    // Filled beforehand so that the empty value below shows an actual clearing, not a field that
    // was never set.
    result.value = QByteArray("stale");
    AssignResult(result, entry);
    EXPECT_TRUE(result.value.isEmpty());
    EXPECT_EQ(result.hostKey, 4);
    EXPECT_EQ(result.hostSubKey, -1);
    EXPECT_EQ(result.direction, 1);
    EXPECT_EQ(result.originMark, 9);
    EXPECT_EQ(result.resultCode, 77);
    EXPECT_EQ(result.name, entry.name);
    EXPECT_EQ(result.addressText, entry.addressText);
    EXPECT_EQ(result.area, 3);
    EXPECT_EQ(result.address, 100);
    EXPECT_EQ(result.station, 2);
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.aux1, -1);
    EXPECT_EQ(result.aux2, 5);
    EXPECT_EQ(entry.value.size(), 4) << "the retired entry keeps its own bytes";
}

} // namespace
