// The host's writes: straight into the image, or (write mode 2) cut into
// write items for the PLC that reach the image at once only while the line
// is failing.
//
// Expected items and results are the worked examples of host writes (25 words
// cut by 10, one item per bit, zero bytes for missing data, area 0 never
// queued) and the queue rules of the write queue (1024 entries at most).
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace image_test;

constexpr qint32 PlcWriteMode = 2;
constexpr qint32 HostKey = 5;
constexpr qint32 HostSubKey = 6;
constexpr qint32 ArgumentStation = 9;

class HostWriter : public ImageDriver {
public:
    HostWriter(Mode mode, qint32 writeMode) : ImageDriver(mode)
    {
        // ExpectQueued looks for framing 1 and origin mark 7 in every queued item as literal
        // numbers, so a change here has to be made there as well.
        info.writeMode = writeMode;
        info.framing = 1;
        info.originMark = 7;
    }

    // The result means different things by mode: with write mode 2 it is the length of the write
    // queue after the call, or 0 for a refused call; with the other modes it is 1 or 0.
    qint32 Set(qint32 area, const char *address, const QByteArray &data, qint32 count)
    {
        return d().SetRegisterData(QStringLiteral("valve"), area, QString::fromLatin1(address),
                                   ArgumentStation, data, count, HostKey, HostSubKey);
    }

    // The station argument counts only in multi-station mode. In single mode the same call ends up
    // at the default station, so reads and expected items have to ask here for the right one.
    qint32 Station() const { return info.multiStation ? ArgumentStation : DefaultStation; }

    // Nothing queued, nothing in the image, no cell.
    bool Untouched() { return d().WriteQueue().isEmpty() && ImageIsZero() && CellCount() == 0; }
};

// The value is hex text as Hex() reads it. The count is in registers for area 3, two value bytes
// each, and is 1 for a bit item, which has one value byte.
struct ItemShape {
    qint32 address, count;
    const char *value;
};

// The queued items' places and values, and the fields every item of a call
// carries.
void ExpectQueued(HostWriter &t, qint32 area, const char *address,
                  const std::vector<ItemShape> &items)
{
    const QList<VarItem> &q = t.d().WriteQueue();
    // A wrong size ends this helper before the loop could index past the queue. It does not end
    // the calling test, whose later checks still run.
    ASSERT_EQ(q.size(), qsizetype(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const VarItem &item = q[qsizetype(i)];
        EXPECT_EQ(item.address, items[i].address) << "item " << i;
        EXPECT_EQ(item.count, items[i].count) << "item " << i;
        EXPECT_EQ(item.value.toHex(' '), Hex(items[i].value).toHex(' ')) << "item " << i;
        EXPECT_EQ(item.area, area);
        EXPECT_EQ(item.station, t.Station());
        EXPECT_EQ(item.direction, 1);
        EXPECT_EQ(item.hostKey, HostKey);
        EXPECT_EQ(item.hostSubKey, HostSubKey);
        EXPECT_EQ(item.framingStamp, 1);
        EXPECT_EQ(item.originMark, 7);
        EXPECT_EQ(item.resultCode, 0);
        EXPECT_EQ(item.aux1, 0);
        EXPECT_EQ(item.aux2, 0);
        EXPECT_EQ(item.name, QStringLiteral("valve"));
        // Every item keeps the address text of the whole call, not one of its own: the item for
        // word 110 of a write to "200" still says "200".
        EXPECT_EQ(item.addressText, QString::fromLatin1(address));
    }
}

// n data bytes 00, 01, 02 and so on.
QByteArray Counting(int n)
{
    QByteArray data;
    // The byte wraps after 255, so data longer than 256 bytes repeats from 00. The 500 bytes of
    // the 250-register row depend on this only through comparison with the same sequence.
    for (int i = 0; i < n; ++i)
        data.append(char(i));
    return data;
}

class HostWriteTest : public testing::TestWithParam<Mode> {};

// --- write modes other than 2 -------------------------------------------------

TEST_P(HostWriteTest, OtherWriteModesOnlyUpdateImage)
{
    // Values on both sides of 2 and a negative one show that exactly 2 selects queueing and
    // everything else goes straight to the image.
    for (const qint32 writeMode : {0, 1, 3, -1}) {
        HostWriter t(GetParam(), writeMode);
        EXPECT_EQ(t.Set(1, "2.3", Hex("01 00 01"), 3), 1) << writeMode;
        // Word addresses are byte offsets, so "200" is word 100, and the low byte comes first: 34
        // 12 is stored as 0x1234. Bit addresses are byte.bit, so "2.3" above is bit 2 * 8 + 3 =
        // 19.
        EXPECT_EQ(t.Set(3, "200", Hex("34 12 CD AB"), 2), 1) << writeMode;
        // Area 0 can be written here, while write mode 2 refuses it.
        EXPECT_EQ(t.Set(0, "0.0", Hex("01 01"), 2), 1) << writeMode;
        EXPECT_TRUE(t.d().WriteQueue().isEmpty()) << writeMode;
        EXPECT_EQ(t.Read(1, "2.3", t.Station(), 3), Hex("01 00 01")) << writeMode;
        EXPECT_EQ(t.Read(3, "200", t.Station(), 2), Hex("34 12 CD AB")) << writeMode;
        EXPECT_EQ(t.Read(0, "0.0", t.Station(), 2), Hex("01 01")) << writeMode;
    }
}

TEST_P(HostWriteTest, ValueByteTwoClearsBit)
{
    HostWriter t(GetParam(), 0);
    // The bit is switched on first; otherwise a write that did nothing would also read back as 00.
    t.Set(2, "1.5", Hex("01"), 1);
    EXPECT_EQ(t.Set(2, "1.5", Hex("02"), 1), 1);
    EXPECT_EQ(t.Read(2, "1.5", t.Station(), 1), Hex("00"));
}

TEST_P(HostWriteTest, ShortDataLeavesElementsWithoutBytes)
{
    HostWriter t(GetParam(), 0);
    t.Set(3, "200", Hex("11 11 22 22 33 33"), 3);
    // Three bytes for three words fill only the first. The second has a single byte, CD, which is
    // not enough, so it keeps 22 22 like the third. A queued write differs: it fills missing bytes
    // with zero.
    EXPECT_EQ(t.Set(3, "200", Hex("34 12 CD"), 3), 1);
    EXPECT_EQ(t.Read(3, "200", t.Station(), 3), Hex("34 12 22 22 33 33"));
}

// --- write mode 2 ---------------------------------------------------------------

TEST_P(HostWriteTest, WordWriteIsCutIntoBlocksWithZeroFill)
{
    struct Row {
        const char *name;
        int dataBytes;
        const char *lastValue;
    };
    // With blocks of 10, 25 words become 10, 10 and 5. The last item starts at data byte 2 * 20 =
    // 40, which is 0x28. With 45 bytes given, only five of its ten bytes exist and the other five
    // go out as zero.
    const Row rows[] = {
        {"FullData", 50, "28 29 2A 2B 2C 2D 2E 2F 30 31"},
        {"DataEndsInLastBlock", 45, "28 29 2A 2B 2C 00 00 00 00 00"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        HostWriter t(GetParam(), PlcWriteMode);
        t.info.maxBlockLength = 10;
        EXPECT_EQ(t.Set(3, "200", Counting(r.dataBytes), 25), 3);
        ExpectQueued(t, 3, "200",
                     {{100, 10, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"},
                      {110, 10, "14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27"},
                      {120, 5, r.lastValue}});
        // The fault flag is clear here, so queueing alone must leave the image as it was.
        EXPECT_TRUE(t.ImageIsZero());
    }
}

// A write request carries at most 123 registers whatever the block length:
// with the usual 125 a write of 124 or 125 registers still goes out as two.
TEST_P(HostWriteTest, WordWriteIsCutAtTheLargestWriteRequest)
{
    struct Row {
        qint32 blockLength, count;
        std::vector<qint32> itemCounts;
    };
    // The cut is the smaller of the block length and 123. A count of 250 with block 125 gives 123
    // + 123 + 4; with block 122 the block length decides, and 123 registers become 122 + 1.
    const Row rows[] = {
        {125, 123, {123}},         {125, 124, {123, 1}},   {125, 125, {123, 2}},
        {125, 250, {123, 123, 4}}, {200, 246, {123, 123}}, {122, 123, {122, 1}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "block " << r.blockLength << ", count " << r.count);
        HostWriter t(GetParam(), PlcWriteMode);
        t.info.maxBlockLength = r.blockLength;
        t.Set(3, "200", Counting(2 * r.count), r.count);
        const QList<VarItem> &q = t.d().WriteQueue();
        ASSERT_EQ(q.size(), qsizetype(r.itemCounts.size()));
        qint32 address = 100;
        for (size_t i = 0; i < r.itemCounts.size(); ++i) {
            EXPECT_EQ(q[qsizetype(i)].address, address) << "item " << i;
            EXPECT_EQ(q[qsizetype(i)].count, r.itemCounts[i]) << "item " << i;
            // Each value must be the matching slice of the caller's data: the second item of the
            // 250-register row starts at byte 2 * 123 = 246. A slip in the offset shows even when
            // addresses and counts are right.
            EXPECT_EQ(q[qsizetype(i)].value,
                      Counting(2 * r.count).mid(2 * (address - 100), 2 * r.itemCounts[i]))
                << "item " << i;
            address += r.itemCounts[i];
        }
    }
}

TEST_P(HostWriteTest, BitWriteQueuesOneItemPerBit)
{
    HostWriter t(GetParam(), PlcWriteMode);
    t.info.maxBlockLength = 0; // bits are never cut by the block length
    EXPECT_EQ(t.Set(1, "2.3", Hex("01 02"), 3), 3);
    // The byte 02 travels in the item unchanged, although as a coil value it means off. The third
    // bit has no data byte and gets 00.
    ExpectQueued(t, 1, "2.3", {{19, 1, "01"}, {20, 1, "02"}, {21, 1, "00"}});
}

TEST_P(HostWriteTest, ResultIsQueueLengthAfterLastItem)
{
    HostWriter t(GetParam(), PlcWriteMode);
    t.info.maxBlockLength = 10;
    EXPECT_EQ(t.Set(3, "200", Counting(4), 2), 1);
    EXPECT_EQ(t.Set(3, "300", Counting(4), 2), 2);
    // Same place and same count as the write still waiting, so its value is replaced and the queue
    // stays at 2 entries. The result is therefore not a count of items added.
    EXPECT_EQ(t.Set(3, "300", Hex("AA BB CC DD"), 2), 2); // folded into the waiting write
    EXPECT_EQ(t.d().WriteQueue().last().value, Hex("AA BB CC DD"));
}

TEST_P(HostWriteTest, FaultFlagDecidesWhetherImageFollowsAtOnce)
{
    for (const bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "fault flag set" : "fault flag clear");
        HostWriter t(GetParam(), PlcWriteMode);
        // This is the counterpart of the CRC write builder, which updates the image while the flag
        // is clear and skips it while the flag is set. In the second case the queueing call has to
        // update the image itself.
        t.d().faultFlag = fault;
        EXPECT_EQ(t.Set(3, "200", Hex("34 12 CD AB"), 2), 1);
        // Two bits add two items to the one already waiting, hence 3.
        EXPECT_EQ(t.Set(2, "1.5", Hex("01 01"), 2), 3);
        EXPECT_EQ(t.d().WriteQueue().size(), 3);
        EXPECT_EQ(t.Read(3, "200", t.Station(), 2),
                  fault ? Hex("34 12 CD AB") : Hex("00 00 00 00"));
        EXPECT_EQ(t.Read(2, "1.5", t.Station(), 2), fault ? Hex("01 01") : Hex("00 00"));
    }
}

TEST_P(HostWriteTest, ItemsTakeStationOfTheMode)
{
    HostWriter t(GetParam(), PlcWriteMode);
    t.Set(3, "200", Hex("34 12"), 1);
    ASSERT_EQ(t.d().WriteQueue().size(), 1);
    EXPECT_EQ(t.d().WriteQueue()[0].station,
              GetParam() == Mode::Multi ? ArgumentStation : DefaultStation);
}

// --- refused calls ----------------------------------------------------------------

TEST_P(HostWriteTest, RefusedOrEmptyCallsChangeNothing)
{
    struct Row {
        const char *name;
        qint32 writeMode, area;
        const char *address;
        qint32 count, result;
    };
    // Outside write mode 2, a bad area or a count below 1 still reports 1 although nothing is
    // written; 0 is kept for address text that gives no usable place. In write mode 2 every
    // refusal reports 0.
    const Row rows[] = {
        {"ImageAreaFour", 0, 4, "20", 1, 1},
        {"ImageAreaMinusOne", 0, -1, "20", 1, 1},
        {"ImageCountZero", 0, 3, "20", 0, 1},
        {"ImageCountNegative", 0, 1, "0.0", -3, 1},
        {"ImageBitTextWithoutPoint", 0, 0, "10", 1, 0},
        {"ImageNegativeWordIndex", 1, 3, "-3", 1, 0},
        {"PlcAreaZero", PlcWriteMode, 0, "0.0", 2, 0},
        {"PlcAreaFour", PlcWriteMode, 4, "20", 1, 0},
        {"PlcAreaMinusOne", PlcWriteMode, -1, "20", 1, 0},
        {"PlcCountZero", PlcWriteMode, 3, "20", 0, 0},
        {"PlcCountNegative", PlcWriteMode, 1, "0.0", -3, 0},
        {"PlcCountMinInt", PlcWriteMode, 2, "0.0", MinInt, 0},
        {"PlcNegativeBitIndex", PlcWriteMode, 1, "-1.0", 1, 0},
    };
    for (const Row &r : rows) {
        HostWriter t(GetParam(), r.writeMode);
        t.d().faultFlag = true; // a queued item would reach the image at once
        EXPECT_EQ(t.Set(r.area, r.address, Hex("01 01 01 01"), r.count), r.result) << r.name;
        EXPECT_TRUE(t.Untouched()) << r.name;
    }
}

TEST_P(HostWriteTest, WordWriteWithoutPositiveBlockLengthIsRefused)
{
    // Only word writes depend on the block length; a bit write with block length 0 is still
    // queued. The fault flag is set below so that an item wrongly let through would show in the
    // image as well as in the queue.
    for (const qint32 blockLength : {0, -1, MinInt}) {
        HostWriter t(GetParam(), PlcWriteMode);
        t.info.maxBlockLength = blockLength;
        t.d().faultFlag = true;
        EXPECT_EQ(t.Set(3, "200", Hex("34 12"), 1), 0) << blockLength;
        EXPECT_TRUE(t.Untouched()) << blockLength;
    }
}

TEST(HostWrite, NothingHappensBeforeSettingsArrive)
{
    // Without SetComInfo there is no settings record to read a write mode from, so the call has to
    // return before it touches the queue or the image. Word 100 is where "200" would land.
    Orvex d;
    d.faultFlag = true;
    EXPECT_EQ(d.SetRegisterData(QString(), 3, QStringLiteral("200"), 1, Hex("34 12"), 1, 0, 0), 0);
    EXPECT_TRUE(d.WriteQueue().isEmpty());
    EXPECT_EQ(d.image.words[100], 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostWriteTest, testing::Values(Mode::Single, Mode::Multi),
                         ModeName);

// --- bounds ---------------------------------------------------------------------

TEST(HostWriteBounds, ImageWriteStopsAtEndOfWordArea)
{
    HostWriter t(Mode::Single, 0);
    // Byte offset 131070 is word 65535, the last one. The first value is stored, the other two
    // fall past the end and are dropped, and the result is still 1.
    EXPECT_EQ(t.Set(3, "131070", Hex("34 12 78 56 BC 9A"), 3), 1);
    EXPECT_TRUE(t.ImageEquals(*ZeroImageWith({{3, 65535, 0x1234}})));
}

TEST(HostWriteBounds, QueuedItemsReachOnlyTheAreaWhileFaulted)
{
    HostWriter t(Mode::Single, PlcWriteMode);
    t.d().faultFlag = true;
    // The item starts at word 131068 / 2 = 65534 and is queued with all four words, but only the
    // first two exist in the image.
    EXPECT_EQ(t.Set(3, "131068", Hex("01 00 02 00 03 00 04 00"), 4), 1);
    // Bits 6 and 7 of byte 8192 give 0xC0. The third bit would belong to byte 8193, beyond the
    // image, yet it is queued like the others: 1 + 3 = 4 entries.
    EXPECT_EQ(t.Set(1, "8192.6", Hex("01 01 01"), 3), 4);
    EXPECT_TRUE(t.ImageEquals(*ZeroImageWith({{3, 65534, 1}, {3, 65535, 2}, {1, 8192, 0xC0}})));
}

TEST(HostWriteBounds, BitItemsStopAtLargestIndex)
{
    HostWriter t(Mode::Multi, PlcWriteMode);
    // 268435455 * 8 + 7 is 2147483647, the largest qint32. The first bit gets an item; the next
    // index would overflow, so the remaining four are left out.
    EXPECT_EQ(t.Set(1, "268435455.7", Hex("01 01 01 01 01"), 5), 1);
    ASSERT_EQ(t.d().WriteQueue().size(), 1);
    EXPECT_EQ(t.d().WriteQueue()[0].address, MaxInt);
}

TEST(HostWriteBounds, HugeCountsFillTheQueueAndStop)
{
    struct Row {
        const char *name;
        qint32 area;
        const char *address;
        qint32 firstAddress, step;
    };
    // Word items hold 16 registers here, so addresses advance by 16 and each value is 32 zero
    // bytes. Starting at 2147483646 / 2 = 1073741823, the last of 1024 items is at 1073741823 +
    // 1023 * 16 = 1073758191, still within 32 bits.
    const Row rows[] = {
        {"Words", 3, "2147483646", 1073741823, 16},
        {"Bits", 2, "0.0", 0, 1},
    };
    for (const Row &r : rows) {
        HostWriter t(Mode::Single, PlcWriteMode);
        // A count of MaxInt with no data asks for far more items than fit. The call must end with
        // a full queue, the earliest items kept and nothing after them replacing them.
        EXPECT_EQ(t.Set(r.area, r.address, QByteArray(), MaxInt), 1024) << r.name;
        const QList<VarItem> &q = t.d().WriteQueue();
        ASSERT_EQ(q.size(), 1024) << r.name;
        EXPECT_EQ(q.first().address, r.firstAddress) << r.name;
        EXPECT_EQ(q.last().address, r.firstAddress + 1023 * r.step) << r.name;
        EXPECT_EQ(q.last().value, QByteArray(r.area == 3 ? 32 : 1, '\0')) << r.name;
    }
}

} // namespace
