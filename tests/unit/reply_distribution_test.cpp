// Read replies poured into the register image: the fixed image in
// single-station mode, the cells of the request's station otherwise.
//
// Expected values are the worked examples of the payload layout (bit payload
// bytes stored whole from byte address / 8, register payloads high byte
// first, an odd last byte ignored, a missing position keeping the old value
// or emptying its cell) and the sizes of the fixed image.
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace image_test;

// Lets a failing parameterised test print the name of its row instead of raw bytes. The trailing
// return type removes this overload for types without a streamable name member, so those keep
// their usual printing.
template <typename Row>
auto operator<<(std::ostream &os, const Row &row) -> decltype(os << row.name)
{
    return os << row.name;
}

// --- single-station mode ------------------------------------------------------

TEST(FixedImageReply, BitPayloadBytesAreStoredWhole)
{
    ImageDriver t(Mode::Single);
    // Address 16 / 8 gives byte 2, so 05 lands in byte 2 and 80 in byte 3 of area 1.
    t.DistributePayload(1, 16, 1, Hex("05 80"));
    EXPECT_TRUE(t.ImageEquals(*ZeroImageWith({{1, 2, 0x05}, {1, 3, 0x80}})));
    // bits 16, 18 and 31 set; 17 and 19 to 30 clear
    EXPECT_EQ(t.Read(1, "2.0", 1, 16), Hex("01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 01"));
}

TEST(FixedImageReply, WordPayloadIsHighByteFirst)
{
    ImageDriver t(Mode::Single);
    t.DistributePayload(3, 100, 1, Hex("12 34 AB CD"));
    EXPECT_EQ(t.d().image.words[100], 0x1234);
    EXPECT_EQ(t.d().image.words[101], 0xABCD);
    // The word 0x1234 is read back low byte first, the reverse of its order in the reply. The read
    // address "200" counts bytes, twice the word address 100.
    EXPECT_EQ(t.Read(3, "200", 1, 2), Hex("34 12 CD AB"));
}

TEST(FixedImageReply, OddLastPayloadByteIsIgnored)
{
    ImageDriver t(Mode::Single);
    // Word 102 is where the fifth byte EF would go. A preset other than zero shows that the lone
    // byte neither writes half a word nor clears the old one.
    t.d().image.words[102] = 0x7777;
    t.DistributePayload(3, 100, 1, Hex("12 34 AB CD EF"));
    EXPECT_TRUE(
        t.ImageEquals(*ZeroImageWith({{3, 100, 0x1234}, {3, 101, 0xABCD}, {3, 102, 0x7777}})));
}

TEST(FixedImageReply, ReplyEndingEarlyKeepsOldValuesOfMissingElements)
{
    struct Row {
        const char *name;
        qint32 area, address;
        const char *reply;
        qint32 length;
        std::vector<Change> stored;
    };
    // Header bytes and then fewer bytes than the payload length claims; word
    // 101 and bit byte 4 held old values.
    const Row rows[] = {
        {"WordsSecondHalfMissing", 3, 100, "01 04 04 12 34 AB", 4, {{3, 100, 0x1234}}},
        {"BitsLastByteMissing", 2, 16, "01 01 03 05 80", 3, {{2, 2, 0x05}, {2, 3, 0x80}}},
    };
    for (const Row &r : rows) {
        ImageDriver t(Mode::Single);
        t.d().image.words[101] = 0x5555;
        t.d().image.bits[2][4] = 0x66;
        // Offset 3 skips the header. The first row claims four payload bytes but delivers 12 34
        // AB: word 101 lacks its low byte and keeps 0x5555 instead of taking AB as half a value.
        // In the second row the third byte, for bit byte 16 / 8 + 2 = 4, is missing, so 0x66
        // stays.
        t.Distribute(r.area, r.address, 1, Hex(r.reply), 3, r.length);
        // Both old values are preset for both rows, so both belong to the expectation even though
        // a row touches one area.
        std::vector<Change> expected = {{3, 101, 0x5555}, {2, 4, 0x66}};
        expected.insert(expected.end(), r.stored.begin(), r.stored.end());
        EXPECT_TRUE(t.ImageEquals(*ZeroImageWith(expected))) << r.name;
    }
}

// --- multi-station mode -------------------------------------------------------

TEST(CellReply, BitPayloadFillsOneCellPerByte)
{
    ImageDriver t(Mode::Multi);
    t.DistributePayload(2, 8, 3, Hex("FF 01"));
    // A payload byte covers eight bits, so the cell that follows address 8 has the key 16.
    EXPECT_EQ(t.Cell(3, 2, 8), Hex("FF"));
    EXPECT_EQ(t.Cell(3, 2, 16), Hex("01"));
    EXPECT_EQ(t.CellCount(), 2);
    // bits 8 to 16 set, bit 17 clear
    EXPECT_EQ(t.Read(2, "1.0", 3, 10), Hex("01 01 01 01 01 01 01 01 01 00"));
    // Cells are kept per station: the reply for station 3 leaves station 4 reading zeros.
    EXPECT_EQ(t.Read(2, "1.0", 4, 10), Repeated('\0', 10));
    EXPECT_TRUE(t.ImageIsZero());
}

TEST(CellReply, WordPairIsSwappedIntoCell)
{
    ImageDriver t(Mode::Multi);
    t.DistributePayload(3, 100, 3, Hex("12 34"));
    EXPECT_EQ(t.Cell(3, 3, 100), Hex("34 12"));
    EXPECT_EQ(t.Read(3, "200", 3, 1), Hex("34 12"));
    EXPECT_TRUE(t.ImageIsZero());
}

// The first key is the request's address 19 as it stands, not rounded down to 16; the next is 19 +
// 8 = 27.
TEST(CellReply, UnalignedBitBlockKeysCellsAtItsOwnAddress)
{
    ImageDriver t(Mode::Multi);
    t.DistributePayload(1, 19, 3, Hex("AA BB"));
    EXPECT_EQ(t.Cell(3, 1, 19), Hex("AA"));
    EXPECT_EQ(t.Cell(3, 1, 27), Hex("BB"));
}

TEST(CellReply, ReplyEndingEarlyEmptiesCellsOfMissingElements)
{
    ImageDriver t(Mode::Multi);
    // Word 101 and the bit block at 24 get old values first, because the two replies below claim
    // these positions without delivering them. Unlike the fixed image, which keeps the old value,
    // the cell must end up empty, and an empty cell reads as zeros.
    t.Write(3, 101, 3, 1, Hex("55 55"));
    t.Write(1, 24, 3, 1, Hex("01"));
    t.Distribute(3, 100, 3, Hex("01 04 04 12 34 AB"), 3, 4);
    t.Distribute(1, 16, 3, Hex("01 01 02 05"), 3, 2);
    EXPECT_EQ(t.Cell(3, 3, 100), Hex("34 12"));
    EXPECT_EQ(t.Cell(3, 3, 101), QByteArray());
    EXPECT_EQ(t.Cell(3, 1, 16), Hex("05"));
    EXPECT_EQ(t.Cell(3, 1, 24), QByteArray());
    EXPECT_EQ(t.Read(3, "202", 3, 1), Hex("00 00"));
    EXPECT_EQ(t.Read(1, "3.0", 3, 1), Hex("00"));
}

// --- replies that store nothing, both modes ----------------------------------

class StoresNothingTest : public testing::TestWithParam<Mode> {};

// The echoes name valid areas but have payload length 0, while areas 4 and -1 come with a real
// payload and have no place to put it. Both reasons must lead to the same untouched state.
TEST_P(StoresNothingTest, WriteRepliesAndOtherAreasLeaveImageAndCellsAlone)
{
    struct Row {
        const char *name;
        qint32 area;
        const char *reply;
        qint32 offset, length;
    };
    const Row rows[] = {
        {"WriteEcho", 3, "01 10 00 64 00 02 00 00", 0, 0},
        {"CoilEcho", 1, "01 05 00 11 FF 00 00 00", 0, 0},
        {"AreaFour", 4, "01 04 02 12 34 00 00", 3, 2},
        {"AreaMinusOne", -1, "01 04 02 12 34 00 00", 3, 2},
    };
    for (const Row &r : rows) {
        // A new driver for every row keeps something stored by one row from showing up in the
        // next.
        ImageDriver t(GetParam());
        t.Distribute(r.area, 16, 3, Hex(r.reply), r.offset, r.length);
        EXPECT_TRUE(t.ImageIsZero()) << r.name;
        EXPECT_EQ(t.CellCount(), 0) << r.name;
    }
}

TEST_P(StoresNothingTest, NoRequestOrNoSettingsStoresNothing)
{
    // The two halves differ in what is absent: t has settings but gets no request, while unset has
    // a request with a valid area, offset and length but was given no settings.
    ImageDriver t(GetParam());
    t.d().imageLock.lock();
    t.d().CopyReplyToRegister(Hex("01 04 02 12 34 00 00"));
    t.d().imageLock.unlock();
    Orvex unset;
    CommFrame frame;
    frame.replyDataOffset = 3;
    frame.replyDataLength = 2;
    frame.item.area = 3;
    unset.sendQueue.append(frame);
    unset.CopyReplyToRegister(Hex("01 04 02 12 34 00 00"));
    EXPECT_TRUE(t.ImageIsZero());
    EXPECT_EQ(t.CellCount(), 0);
    EXPECT_EQ(unset.image.words[0], 0);
    EXPECT_TRUE(unset.stationCells.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, StoresNothingTest, testing::Values(Mode::Single, Mode::Multi),
                         ModeName);

// --- bounds -------------------------------------------------------------------

struct FixedReplyBound {
    const char *name;
    qint32 area, address;
    const char *reply;
    qint32 offset, length;
    std::vector<Change> changes; // everything else stays zero
};

// Bit area 1 ends at byte 65536 / 8 = 8192, so AA is stored there and BB is dropped instead of
// spilling into area 2. Elements below zero are skipped one by one: from bit -16 the bytes fall on
// -2, -1 and 0, and 33 alone is kept. With offset -2, word 10 has no bytes in the reply, so 12 34
// belongs to word 11.
const FixedReplyBound kFixedReplyBounds[] = {
    {"BitsRunIntoNextArea", 1, 65536, "01 01 02 AA BB", 3, 2, {{1, 8192, 0xAA}}},
    {"BitsRunIntoWordArea", 2, 65536, "01 01 02 AA BB", 3, 2, {{2, 8192, 0xAA}}},
    {"BitsStartBelowZero", 0, -16, "01 01 03 11 22 33", 3, 3, {{0, 0, 0x33}}},
    {"BitsAtSmallestAddress", 1, MinInt, "01 01 02 AA BB", 3, 2, {}},
    {"BitsAtLargestAddress", 0, MaxInt, "01 01 02 AA BB", 3, 2, {}},
    {"WordsRunPastEnd", 3, 65535, "01 04 04 12 34 56 78", 3, 4, {{3, 65535, 0x1234}}},
    {"WordsStartBelowZero", 3, -1, "01 04 04 12 34 56 78", 3, 4, {{3, 0, 0x5678}}},
    {"WordsAtLargestAddress", 3, MaxInt, "01 04 04 12 34 56 78", 3, 4, {}},
    {"WordsAtSmallestAddress", 3, MinInt, "01 04 04 12 34 56 78", 3, 4, {}},
    {"HugeWordPayloadShortReply",
     3,
     0,
     "01 04 04 12 34 56 78",
     3,
     MaxInt,
     {{3, 0, 0x1234}, {3, 1, 0x5678}}},
    {"HugeBitPayloadShortReply", 1, 0, "01 01 02 AA BB", 3, MaxInt, {{1, 0, 0xAA}, {1, 1, 0xBB}}},
    {"OffsetBeforeReply", 3, 10, "12 34 56 78", -2, 6, {{3, 11, 0x1234}, {3, 12, 0x5678}}},
    {"OffsetPastReply", 3, 10, "12 34 56 78", MaxInt, 4, {}},
    {"NegativeLength", 3, 10, "01 04 04 12 34 56 78", 3, -4, {}},
};

class FixedReplyBoundTest : public testing::TestWithParam<FixedReplyBound> {};

TEST_P(FixedReplyBoundTest, StoresOnlyElementsInsideAreaAndReply)
{
    const FixedReplyBound &c = GetParam();
    ImageDriver t(Mode::Single);
    t.Distribute(c.area, c.address, 1, Hex(c.reply), c.offset, c.length);
    // The whole image is compared, so a byte written into a neighbouring area fails the row too.
    EXPECT_TRUE(t.ImageEquals(*ZeroImageWith(c.changes)));
}

INSTANTIATE_TEST_SUITE_P(Rows, FixedReplyBoundTest, testing::ValuesIn(kFixedReplyBounds),
                         RowName<FixedReplyBound>);

struct CellReplyBound {
    const char *name;
    qint32 area, address;
    const char *reply;
    qint32 offset, length;
    // One cell is checked by value; the total number of cells then shows whether too many or too
    // few were made.
    qint32 cellAddress;
    const char *cellValue;
    qint64 cells;
};

// Keys must fit in qint32: after 2147483640 the next bit key would be 2147483648, so one cell is
// made. A huge claimed length is cut to 65536 words, or to 65536 / 8 + 1 = 8193 bit bytes. These
// totals include cells for positions the short reply does not reach.
const CellReplyBound kCellReplyBounds[] = {
    {"WordAtLargestKey", 3, MaxInt, "01 04 04 12 34 56 78", 3, 4, MaxInt, "34 12", 1},
    {"BitsUpToLargestKey", 1, 2147483640, "01 01 02 AA BB", 3, 2, 2147483640, "AA", 1},
    {"BitsAtSmallestKey", 0, MinInt, "01 01 02 AA BB", 3, 2, MinInt + 8, "BB", 2},
    {"HugeWordPayloadShortReply", 3, 0, "01 04 04 12 34 56 78", 3, MaxInt, 1, "78 56", 65536},
    {"HugeBitPayloadShortReply", 2, 0, "01 01 02 AA BB", 3, MaxInt, 8, "BB", 8193},
};

class CellReplyBoundTest : public testing::TestWithParam<CellReplyBound> {};

TEST_P(CellReplyBoundTest, StoresNameableElementsWithinCallLimit)
{
    const CellReplyBound &c = GetParam();
    ImageDriver t(Mode::Multi);
    t.Distribute(c.area, c.address, 6, Hex(c.reply), c.offset, c.length);
    t.ExpectOnlyCells(6, c.area, c.cellAddress, c.cellValue, c.cells);
}

INSTANTIATE_TEST_SUITE_P(Rows, CellReplyBoundTest, testing::ValuesIn(kCellReplyBounds),
                         RowName<CellReplyBound>);

} // namespace
