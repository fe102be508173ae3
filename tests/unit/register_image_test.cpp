// The register image as the host sees it: writes of items into the image,
// the host's reads out of it, the station cells of multi-station mode and
// their lookup, and the bounds of the fixed image.
//
// Expected values are the worked examples of the image layout (bit n in byte
// n / 8 under mask 1 << n % 8, words low byte first toward the host, areas of
// 8193 bytes and 65536 words) and patterns the tests lay down themselves.
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace image_test;

// Table rows print as their names in test output.
template <typename Row>
auto operator<<(std::ostream &os, const Row &row) -> decltype(os << row.name)
{
    return os << row.name;
}

// Puts a value into whichever store the mode reads, without the driver's
// write path.
void PresetByte(ImageDriver &t, Mode mode, qint32 area, qint32 station, qint32 byteIndex,
                quint8 byte)
{
    if (mode == Mode::Single)
        t.d().image.bits[area][byteIndex] = byte;
    else
        t.SetCell(station, area, byteIndex * 8, QByteArray(1, char(byte)));
}

void PresetWord(ImageDriver &t, Mode mode, qint32 station, qint32 word, quint16 value)
{
    if (mode == Mode::Single)
        t.d().image.words[word] = value;
    else
        t.SetCell(station, WordAreaNumber, word,
                  QByteArray().append(char(value & 0xFF)).append(char(value >> 8)));
}

// --- writes read back, both modes ------------------------------------------

struct RoundTrip {
    const char *name;
    qint32 area, address, count;
    const char *value;
    const char *readAddress;
    qint32 readCount;
    const char *expected;
};

const RoundTrip kRoundTrips[] = {
    {"LastBitOfArea", 0, 65543, 1, "01", "8192.7", 1, "01"},
    {"BitsAcrossByteBoundary", 2, 6, 3, "01 00 01", "0.6", 3, "01 00 01"},
    {"WordLowByteFirst", 3, 100, 1, "34 12", "200", 1, "34 12"},
    {"LastTwoWords", 3, 65534, 2, "01 02 03 04", "131068", 2, "01 02 03 04"},
    {"WordWithoutBothBytesSkipped", 3, 10, 2, "34 12 56", "20", 2, "34 12 00 00"},
    {"BitWithoutValueByteSkipped", 1, 0, 3, "01 01", "0.0", 3, "01 01 00"},
};

class RoundTripTest : public testing::TestWithParam<std::tuple<Mode, RoundTrip>> {};

TEST_P(RoundTripTest, WrittenValueReadsBack)
{
    const auto [mode, c] = GetParam();
    ImageDriver t(mode);
    t.Write(c.area, c.address, DefaultStation, c.count, Hex(c.value));
    EXPECT_EQ(t.Read(c.area, c.readAddress, DefaultStation, c.readCount).toHex(' '),
              Hex(c.expected).toHex(' '));
    EXPECT_EQ(t.lastResult, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, RoundTripTest,
                         testing::Combine(testing::Values(Mode::Single, Mode::Multi),
                                          testing::ValuesIn(kRoundTrips)),
                         [](const auto &info) {
                             return std::string(NameOf(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

// --- where the values are kept -------------------------------------------------

TEST(FixedImage, LastBitLivesInByte8192UnderMask80)
{
    ImageDriver t(Mode::Single);
    t.Write(0, 65543, DefaultStation, 1, Hex("01"));
    EXPECT_TRUE(t.ImageEquals(*ZeroImageWith({{0, 8192, 0x80}})));
    EXPECT_EQ(t.CellCount(), 0);
}

TEST(FixedImage, WordIsStoredNative)
{
    ImageDriver t(Mode::Single);
    t.Write(3, 100, DefaultStation, 2, Hex("34 12 CD AB"));
    EXPECT_EQ(t.d().image.words[100], 0x1234);
    EXPECT_EQ(t.d().image.words[101], 0xABCD);
}

TEST(StationCells, LastBitLivesInCell65536AndFixedImageStaysZero)
{
    ImageDriver t(Mode::Multi);
    t.Write(0, 65543, 4, 1, Hex("01"));
    EXPECT_EQ(t.Cell(4, 0, 65536), Hex("80"));
    EXPECT_TRUE(t.ImageIsZero());
}

TEST(StationCells, WordCellHoldsLowByteFirst)
{
    ImageDriver t(Mode::Multi);
    t.Write(3, 100, 4, 1, Hex("34 12"));
    EXPECT_EQ(t.Cell(4, 3, 100), Hex("34 12"));
}

TEST(StationCells, BitWriteSetsBitInItsCellAndCutsCellToOneByte)
{
    ImageDriver t(Mode::Multi);
    t.Write(1, 13, 2, 1, Hex("01"));
    EXPECT_EQ(t.Cell(2, 1, 8), Hex("20")); // bit 5 of the cell at 8; four bytes cut to one
    EXPECT_EQ(t.CellCount(), 1);
}

TEST(StationCells, BitWriteLeavesEmptiedCellAlone)
{
    ImageDriver t(Mode::Multi);
    t.SetCell(2, 1, 8, QByteArray());
    t.Write(1, 13, 2, 1, Hex("01"));
    EXPECT_EQ(t.Cell(2, 1, 8), QByteArray());
}

TEST(StationCells, StationsKeepIndependentValuesAndFixedImageStaysZero)
{
    ImageDriver t(Mode::Multi);
    t.Write(3, 100, 5, 1, Hex("34 12"));
    t.Write(3, 100, 6, 1, Hex("78 56"));
    EXPECT_EQ(t.Read(3, "200", 5, 1), Hex("34 12"));
    EXPECT_EQ(t.Read(3, "200", 6, 1), Hex("78 56"));
    EXPECT_EQ(t.Read(3, "200", 7, 1), Hex("00 00"));
    EXPECT_TRUE(t.ImageIsZero());
}

// A read of cells nothing made answers zeros and makes no cell: reading many
// stations that nothing polls costs no memory, and a later write or reply
// still finds no stale cell in its way.
TEST(StationCells, ReadOfMissingCellsCreatesNone)
{
    ImageDriver t(Mode::Multi);
    for (qint32 station = 0; station < 50; ++station) {
        EXPECT_EQ(t.Read(3, "0", station, 65536), Repeated('\0', 2 * 65536)) << station;
        EXPECT_EQ(t.Read(1, "0.0", station, 65536), Repeated('\0', 65536)) << station;
    }
    EXPECT_EQ(t.CellCount(), 0);
    t.Write(3, 100, 5, 1, Hex("34 12"));
    EXPECT_EQ(t.Read(3, "200", 5, 2), Hex("34 12 00 00"));
    EXPECT_EQ(t.CellCount(), 1);
}

TEST(StationCells, ShortCellsReadAsZero)
{
    ImageDriver t(Mode::Multi);
    t.SetCell(5, 3, 100, Hex("34"));
    t.SetCell(5, 1, 0, QByteArray());
    EXPECT_EQ(t.Read(3, "200", 5, 1), Hex("00 00"));
    EXPECT_EQ(t.Read(1, "0.0", 5, 1), Hex("00"));
}

// --- host reads, both modes ---------------------------------------------------

class HostReadTest : public testing::TestWithParam<Mode> {};

TEST_P(HostReadTest, ThreeBitsFromBit6CrossIntoNextByte)
{
    ImageDriver t(GetParam());
    PresetByte(t, GetParam(), 1, 2, 0, 0x80); // bit 7 set, bit 6 clear
    PresetByte(t, GetParam(), 1, 2, 1, 0x01); // bit 8 set
    EXPECT_EQ(t.Read(1, "0.6", 2, 3), Hex("00 01 01"));
    if (GetParam() == Mode::Multi) {
        EXPECT_EQ(t.CellCount(), 2); // only the preset cells at 0 and 8
        EXPECT_TRUE(t.Cell(2, 1, 0).has_value());
        EXPECT_TRUE(t.Cell(2, 1, 8).has_value());
    }
}

TEST_P(HostReadTest, TwoWordsReplaceFirstFourBytesOfLongerArray)
{
    ImageDriver t(GetParam());
    PresetWord(t, GetParam(), 2, 100, 0x1234);
    PresetWord(t, GetParam(), 2, 101, 0xABCD);
    const QByteArray host = Hex("A0 A1 A2 A3 A4 A5 A6 A7 A8 A9");
    EXPECT_EQ(t.Read(3, "200", 2, 2, host), Hex("34 12 CD AB A4 A5 A6 A7 A8 A9"));
}

TEST_P(HostReadTest, ValueByteOtherThanOneClearsBit)
{
    struct Row {
        const char *value, *expected;
    };
    const Row rows[] = {{"01", "01"}, {"02", "00"}, {"FF", "00"}, {"00", "00"}};
    for (const Row &r : rows) {
        ImageDriver t(GetParam());
        t.Write(1, 13, 2, 1, Hex("01"));
        t.Write(1, 13, 2, 1, Hex(r.value));
        EXPECT_EQ(t.Read(1, "1.5", 2, 1), Hex(r.expected)) << "value byte " << r.value;
    }
}

TEST_P(HostReadTest, CallsThatServeNothingLeaveHostArrayAlone)
{
    struct Row {
        const char *name;
        qint32 area;
        const char *address;
        qint32 count, result;
    };
    const Row rows[] = {
        {"BitTextWithoutPoint", 0, "10", 1, 0}, {"NegativeBitIndex", 1, "-1.0", 1, 0},
        {"NegativeWordIndex", 3, "-3", 1, 0},   {"AreaFour", 4, "20", 1, 1},
        {"AreaMinusOne", -1, "20", 1, 1},       {"CountZero", 3, "20", 0, 1},
        {"CountNegative", 1, "0.0", -5, 1},     {"CountMinInt", 3, "20", MinInt, 1},
    };
    for (const Row &r : rows) {
        ImageDriver t(GetParam());
        t.Write(3, 10, 2, 1, Hex("34 12"));
        const qint64 cells = t.CellCount();
        EXPECT_EQ(t.Read(r.area, r.address, 2, r.count, Hex("55 66")), Hex("55 66")) << r.name;
        EXPECT_EQ(t.lastResult, r.result) << r.name;
        EXPECT_EQ(t.CellCount(), cells) << r.name;
    }
}

// Bit reads of the fixed image at every start within a byte and at lengths
// around the widths the read works in (one byte, eight bytes), held to the
// bit-by-bit rule: host byte i is bit start + i of the area, 0 or 1.
TEST(HostRead, BitsAtEveryOffsetAndLength)
{
    ImageDriver t(Mode::Single);
    for (qint64 b = 0; b < BitAreaBytes; ++b)
        t.d().image.bits[2][b] = quint8(b * 151 + 7);
    const auto bit = [&t](qint64 n) { return char((t.d().image.bits[2][n / 8] >> (n % 8)) & 1); };
    for (const qint32 start : {0, 1, 5, 7, 8, 9, 64, 65, 65470}) {
        for (const qint32 count : {1, 7, 8, 9, 63, 64, 65, 71, 72, 129, 521, 65544}) {
            const qint64 served = std::min<qint64>(count, BitAreaBits - start);
            QByteArray expected(int(served), '\0');
            for (qint64 i = 0; i < served; ++i)
                expected[int(i)] = bit(start + i);
            const std::string text = std::to_string(start / 8) + "." + std::to_string(start % 8);
            ASSERT_EQ(t.Read(2, text.c_str(), 1, count), expected) << start << " " << count;
        }
    }
}

TEST(HostRead, NothingHappensBeforeSettingsArrive)
{
    Orvex d;
    QByteArray data = Hex("55");
    EXPECT_EQ(d.GetRegisterData(3, QStringLiteral("200"), 1, data, 1), 0);
    EXPECT_EQ(data, Hex("55"));
    VarItem item;
    item.area = 3;
    item.address = 100;
    item.count = 1;
    item.value = Hex("34 12");
    d.WriteVarToRegister(item);
    EXPECT_EQ(d.image.words[100], 0);
    EXPECT_TRUE(d.stationCells.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, HostReadTest, testing::Values(Mode::Single, Mode::Multi), ModeName);

// --- cell lookup ----------------------------------------------------------------

TEST(FindStationCell, PositionIsCreationOrderAndEveryKeyFieldCounts)
{
    struct Key {
        qint32 station, area, address;
    };
    const Key keys[] = {
        {1, 3, 100}, {2, 3, 100},         {1, 2, 100},         {1, 3, 101}, {1, 3, -8},
        {0, 0, 0},   {MinInt, 1, MinInt}, {MaxInt, 3, MaxInt}, {100, 1, 3},
    };
    Orvex d;
    for (int pass = 0; pass < 2; ++pass) {
        for (qint32 i = 0; i < qint32(std::size(keys)); ++i) {
            const Key &k = keys[i];
            EXPECT_EQ(d.FindStationCell(k.station, k.area, k.address), i) << "pass " << pass;
        }
    }
    ASSERT_EQ(d.stationCells.size(), qsizetype(std::size(keys)));
    for (qint32 i = 0; i < qint32(std::size(keys)); ++i) {
        const StationCell &c = d.stationCells[i];
        EXPECT_EQ(c.station, keys[i].station);
        EXPECT_EQ(c.area, keys[i].area);
        EXPECT_EQ(c.cellAddress, keys[i].address);
        EXPECT_EQ(c.value, Hex("00 00 00 00"));
    }
}

TEST(FindStationCell, ManyStationsKeepTheirPositions)
{
    // 32 stations of 2000 words, created station by station, looked up in
    // the other order.
    Orvex d;
    for (qint32 s = 0; s < 32; ++s)
        for (qint32 w = 0; w < 2000; ++w)
            d.FindStationCell(s, 3, w);
    for (qint32 w = 0; w < 2000; w += 37)
        for (qint32 s = 31; s >= 0; --s)
            ASSERT_EQ(d.FindStationCell(s, 3, w), s * 2000 + w);
    EXPECT_EQ(d.stationCells.size(), 64000);
}

// --- bounds of the fixed image --------------------------------------------------

// Fixed-image contents a test can recognise: every byte and word differs
// from its neighbours and from zero.
void FillPattern(RegisterImage &image)
{
    for (int a = 0; a < BitAreaCount; ++a)
        for (int i = 0; i < BitAreaBytes; ++i)
            image.bits[a][i] = quint8(i * 7 + a * 64 + 1);
    for (int k = 0; k < WordAreaWords; ++k)
        image.words[k] = quint16(k * 31 + 5);
}

// Host bytes the pattern yields for element i of a read from `start`.
QByteArray PatternBytes(const RegisterImage &image, qint32 area, qint64 start, qint64 n)
{
    QByteArray out;
    for (qint64 i = 0; i < n; ++i) {
        if (area == WordAreaNumber) {
            const quint16 w = image.words[start + i];
            out.append(char(w & 0xFF)).append(char(w >> 8));
        } else {
            const qint64 bit = start + i;
            out.append(char((image.bits[area][bit / 8] >> (bit % 8)) & 1));
        }
    }
    return out;
}

struct ReadBound {
    const char *name;
    qint32 area;
    const char *address;
    qint64 start; // the index the text names
    qint32 count;
    qint64 served; // elements in the area, from the start on
};

const ReadBound kFixedReadBounds[] = {
    {"UnalignedRunOverWholeBytes", 0, "0.3", 3, 21, 21},
    {"UnalignedRunEndingInsideByte", 2, "1.1", 9, 30, 30},
    {"BitsRunningPastEnd", 0, "8192.0", 65536, 16, 8},
    {"LastBitHugeCount", 2, "8192.7", 65543, MaxInt, 1},
    {"FirstBitPastEnd", 1, "8193.0", 65544, 1, 0},
    {"LargestBitIndex", 1, "268435455.7", MaxInt, MaxInt, 0},
    {"WholeBitArea", 1, "0.0", 0, MaxInt, 65544},
    {"WordsRunningPastEnd", 3, "131070", 65535, 2, 1},
    {"FirstWordPastEnd", 3, "131072", 65536, 1, 0},
    {"WholeWordArea", 3, "0", 0, MaxInt, 65536},
    {"LargestWordIndex", 3, "2147483647", 1073741823, MaxInt, 0},
};

class FixedReadBoundTest : public testing::TestWithParam<ReadBound> {};

TEST_P(FixedReadBoundTest, ServesElementsInsideAreaAndWritesNothingForOthers)
{
    const ReadBound &c = GetParam();
    ImageDriver t(Mode::Single);
    FillPattern(t.d().image);
    const QByteArray host = Hex("EE EE EE");
    QByteArray expected = PatternBytes(t.d().image, c.area, c.start, c.served);
    if (expected.size() < host.size())
        expected += host.mid(expected.size());
    EXPECT_EQ(t.Read(c.area, c.address, 1, c.count, host), expected);
    EXPECT_EQ(t.lastResult, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, FixedReadBoundTest, testing::ValuesIn(kFixedReadBounds),
                         RowName<ReadBound>);

// Station cells have no ends; a call serves at most one area's worth of
// elements and only keys that fit 32 bits.
struct CellReadBound {
    const char *name;
    qint32 area;
    const char *address;
    qint32 count;
    qint64 served, cells;
};

const CellReadBound kCellReadBounds[] = {
    {"HugeWordCount", 3, "0", MaxInt, 65536, 0},
    {"HugeWordCountFarOut", 3, "2147483646", MaxInt, 65536, 0},
    {"HugeBitCount", 1, "0.0", MaxInt, 65544, 0},
    {"BitsUpToLargestKey", 2, "268435455.0", 100, 8, 0},
    {"BitsPastFixedImage", 0, "9000.0", 16, 16, 0},
};

class CellReadBoundTest : public testing::TestWithParam<CellReadBound> {};

TEST_P(CellReadBoundTest, ServesNameableElementsWithinCallLimit)
{
    const CellReadBound &c = GetParam();
    ImageDriver t(Mode::Multi);
    const qint64 bytesPerElement = c.area == WordAreaNumber ? 2 : 1;
    EXPECT_EQ(t.Read(c.area, c.address, 9, c.count), Repeated('\0', bytesPerElement * c.served));
    EXPECT_EQ(t.CellCount(), c.cells);
    EXPECT_TRUE(t.ImageIsZero());
}

INSTANTIATE_TEST_SUITE_P(Rows, CellReadBoundTest, testing::ValuesIn(kCellReadBounds),
                         RowName<CellReadBound>);

// A write item with an address the host queued itself: any 32-bit value.
struct WriteBound {
    const char *name;
    qint32 area, address, count;
    const char *value;
    std::vector<Change> changes; // everything else stays zero
};

const WriteBound kFixedWriteBounds[] = {
    {"BitsBelowZero", 0, -3, 5, "01 01 01 01 01", {{0, 0, 0x03}}},
    {"BitsBelowZeroOfMiddleArea",
     1,
     -8,
     16,
     "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01",
     {{1, 0, 0xFF}}},
    {"BitsPastEndOfLastArea", 2, 65540, 8, "01 01 01 01 01 01 01 01", {{2, 8192, 0xF0}}},
    {"LastBitHugeCount", 1, 65543, MaxInt, "01 01 01", {{1, 8192, 0x80}}},
    {"BitAtLargestIndex", 0, MaxInt, 2, "01 01", {}},
    {"BitAtSmallestIndex", 2, MinInt, MaxInt, "01 01", {}},
    {"WordsPastEnd", 3, 65534, 4, "01 00 02 00 03 00 04 00", {{3, 65534, 1}, {3, 65535, 2}}},
    {"WordsBelowZero", 3, -1, 2, "34 12 78 56", {{3, 0, 0x5678}}},
    {"WordAtLargestIndex", 3, MaxInt, MaxInt, "34 12 78 56", {}},
    {"WordAtSmallestIndex", 3, MinInt, MaxInt, "34 12 78 56", {}},
};

class FixedWriteBoundTest : public testing::TestWithParam<WriteBound> {};

TEST_P(FixedWriteBoundTest, ChangesOnlyElementsInsideArea)
{
    const WriteBound &c = GetParam();
    ImageDriver t(Mode::Single);
    t.Write(c.area, c.address, 1, c.count, Hex(c.value));
    EXPECT_TRUE(t.ImageEquals(*ZeroImageWith(c.changes)));
}

INSTANTIATE_TEST_SUITE_P(Rows, FixedWriteBoundTest, testing::ValuesIn(kFixedWriteBounds),
                         RowName<WriteBound>);

struct CellWriteBound {
    const char *name;
    qint32 area, address, count;
    const char *value;
    qint32 cellAddress;
    const char *cellValue;
    qint64 cells;
};

const CellWriteBound kCellWriteBounds[] = {
    {"BitAtLargestKey", 1, MaxInt, 2, "01 01", 2147483640, "80", 1},
    {"BitsAtSmallestKey", 2, MinInt, 3, "01 01 01", MinInt, "07", 1},
    {"BitBelowZeroRoundsDown", 0, -3, 1, "01", -8, "20", 1},
    {"WordAtLargestKey", 3, MaxInt, 2, "34 12 78 56", MaxInt, "34 12", 1},
    {"HugeBitCountWithOneValue", 1, 0, MaxInt, "01", 0, "01", 8193},
};

class CellWriteBoundTest : public testing::TestWithParam<CellWriteBound> {};

TEST_P(CellWriteBoundTest, WritesNameableElementsWithinCallLimit)
{
    const CellWriteBound &c = GetParam();
    ImageDriver t(Mode::Multi);
    t.Write(c.area, c.address, 7, c.count, Hex(c.value));
    t.ExpectOnlyCells(7, c.area, c.cellAddress, c.cellValue, c.cells);
}

INSTANTIATE_TEST_SUITE_P(Rows, CellWriteBoundTest, testing::ValuesIn(kCellWriteBounds),
                         RowName<CellWriteBound>);

} // namespace

namespace {

// Every host access to the image waits for the image lock, in both station
// modes: a call that went ahead while reply intake holds it would read or
// write values half stored.
TEST(ImageLock, EveryHostAccessWaitsForIt)
{
    struct Row {
        const char *name;
        std::function<void(Orvex &)> call;
    };
    const Row rows[] = {
        {"GetRegisterData",
         [](Orvex &d) {
             QByteArray data;
             d.GetRegisterData(3, QStringLiteral("200"), 1, data, 2);
         }},
        {"SetRegisterData",
         [](Orvex &d) {
             d.SetRegisterData(QString(), 3, QStringLiteral("200"), 1, Hex("34 12"), 1, 0, 0);
         }},
        {"WriteVarToRegister",
         [](Orvex &d) {
             VarItem item;
             item.area = 1;
             item.count = 1;
             item.value = Hex("01");
             d.WriteVarToRegister(item);
         }},
    };
    for (const Mode mode : {Mode::Single, Mode::Multi}) {
        for (const Row &row : rows) {
            ImageDriver t(mode);
            t.d().imageLock.lock();
            auto pending = std::async(std::launch::async, row.call, std::ref(t.d()));
            const auto state = pending.wait_for(std::chrono::milliseconds(50));
            EXPECT_EQ(state, std::future_status::timeout) << row.name << " " << mode;
            t.d().imageLock.unlock();
            pending.get();
        }
    }
}

} // namespace
