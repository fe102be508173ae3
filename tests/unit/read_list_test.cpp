// The cyclic read list: variables converted, cut, sorted and merged into
// request blocks, read back from the list.
#include "core/driver.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

namespace {

// The largest count and block limit the rows use; an address plus this count passes 32 bits unless
// the address is 0 or less.
constexpr qint32 IntMax = std::numeric_limits<qint32>::max();

// One host variable as a table row writes it. Rows fill it by position, so the member order is
// part of every table; station and name come last with defaults so that rows can leave them out.
struct Var {
    quint8 area;
    const char *text;
    qint32 count;
    quint8 station = 0;
    const char *name = "";
};

// The part of a list entry that the tables compare. Rows and Blocks() fill it by position, in the
// order area, address, count, station; two fields swapped here would still compile, since all four
// are qint32.
struct Block {
    qint32 area;
    qint32 address;
    qint32 count;
    qint32 station;
    // Comparing two vectors of Block uses this for each pair of elements, so a row passes only if
    // the blocks also come in the expected order.
    friend bool operator==(const Block &x, const Block &y)
    {
        return x.area == y.area && x.address == y.address && x.count == y.count &&
               x.station == y.station;
    }
    // GoogleTest finds this through the argument's type and prints whole vectors with it; without
    // it a failed row would show raw bytes.
    friend std::ostream &operator<<(std::ostream &os, const Block &b)
    {
        return os << "{area " << b.area << ", address " << b.address << ", count " << b.count
                  << ", station " << b.station << "}";
    }
};

// Builds the host's list in row order, which matters: equal addresses and the order of station
// groups depend on which variable comes first. HostVar fields that Var has no member for keep
// their initial state.
QList<HostVar> HostList(const std::vector<Var> &vars)
{
    QList<HostVar> list;
    for (const Var &v : vars) {
        HostVar h;
        h.areaType = v.area;
        h.station = v.station;
        h.addressText = QString::fromUtf8(v.text);
        h.name = QString::fromUtf8(v.name);
        h.count = v.count;
        list.append(h);
    }
    return list;
}

// Reduces the driver's read list to comparable blocks in list order, without sorting, so that a
// wrong order shows up as a failure.
std::vector<Block> Blocks(const Orvex &d)
{
    std::vector<Block> out;
    for (const VarItem &b : d.ReadList())
        out.push_back({b.area, b.address, b.count, b.station});
    return out;
}

// Gives each test a driver already connected to its own settings. The driver works through the
// pointer, so a test may change info after SetUp and the next rebuild follows it. info is declared
// before d and is therefore destroyed after it, which keeps the pointer valid for the driver's
// whole life.
class ReadListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The limit counts words in area 3 and bytes in the bit areas: 40 words are cut into 16,
        // 16 and 8, while 300 bits start with a piece of 128 bits, or 16 bytes.
        info.maxBlockLength = 16;
        info.defaultStation = 1;
        d.SetComInfo(&info);
    }
    ComInfo info;
    Orvex d;
};

// One rebuild: vars go in as the host lists them, expected is the list that must come out. Area 3
// texts are byte offsets, so "200" becomes word 100. Bit texts are byte.bit and blocks start on a
// whole byte: "2.3" is bit 19 and its block starts at 16. Merging counts the gap: words 100 to 103
// and 110 to 111 need 12 words, one block under limit 16 but two under limit 10.
struct RebuildCase {
    const char *name;
    qint32 limit;
    std::vector<Var> vars;
    std::vector<Block> expected;
};

// Failure messages name the row.
void PrintTo(const RebuildCase &c, std::ostream *os)
{
    *os << c.name;
}

// Single-station mode, default station 1: blocks carry station 1.
const RebuildCase kSingleStation[] = {
    {"gap_read_along", 16, {{3, "200", 4}, {3, "220", 2}}, {{3, 100, 12, 1}}},
    {"gap_kept_apart_by_short_limit",
     10,
     {{3, "200", 4}, {3, "220", 2}},
     {{3, 100, 4, 1}, {3, 110, 2, 1}}},
    {"sorted_before_merging", 16, {{3, "220", 2}, {3, "200", 4}}, {{3, 100, 12, 1}}},
    {"long_word_variable_cut", 16, {{3, "0", 40}}, {{3, 0, 16, 1}, {3, 16, 16, 1}, {3, 32, 8, 1}}},
    {"identical_words_one_block", 16, {{3, "200", 4}, {3, "200", 4}}, {{3, 100, 4, 1}}},
    {"word_block_grows_to_exactly_limit", 16, {{3, "0", 4}, {3, "24", 4}}, {{3, 0, 16, 1}}},
    {"word_block_one_past_limit_splits",
     16,
     {{3, "0", 4}, {3, "26", 4}},
     {{3, 0, 4, 1}, {3, 13, 4, 1}}},
    {"bit_variable_one_byte", 16, {{1, "2.3", 4}}, {{1, 16, 1, 1}}},
    {"bit_block_grows_one_byte_more", 16, {{1, "2.3", 4}, {1, "2.6", 4}}, {{1, 16, 2, 1}}},
    {"bit_variable_inside_block", 16, {{0, "0.0", 40}, {0, "0.5", 1}}, {{0, 0, 5, 1}}},
    {"bit_first_block_exact_bytes", 16, {{0, "0.0", 8}}, {{0, 0, 1, 1}}},
    {"bit_later_block_extra_byte",
     16,
     {{0, "0.0", 8}, {0, "125.0", 8}},
     {{0, 0, 1, 1}, {0, 1000, 2, 1}}},
    {"bit_block_grows_to_exactly_limit", 16, {{0, "0.0", 8}, {0, "15.0", 8}}, {{0, 0, 17, 1}}},
    // 300 bits: pieces of 128, 128 and 44 bits; the later blocks overlap
    // by the extra byte.
    {"long_bit_variable_cut_in_bits",
     16,
     {{2, "0.0", 300}},
     {{2, 0, 16, 1}, {2, 128, 17, 1}, {2, 256, 6, 1}}},
    {"areas_in_order_0_1_2_3",
     16,
     {{0, "0.0", 8}, {3, "200", 4}, {1, "2.3", 4}, {2, "1.0", 1}},
     {{0, 0, 1, 1}, {1, 16, 1, 1}, {2, 8, 1, 1}, {3, 100, 4, 1}}},
    {"area_above_word_dropped", 16, {{5, "200", 4}, {3, "10", 1}}, {{3, 5, 1, 1}}},
    {"unconvertible_dropped", 16, {{0, "10", 8}, {3, "-4", 2}, {3, "200", 2}}, {{3, 100, 2, 1}}},
    {"word_count_zero_block", 16, {{3, "200", 0}}, {{3, 100, 0, 1}}},
    {"negative_count_used_as_given", 16, {{3, "200", -3}}, {{3, 100, -3, 1}}},
    // 1073741823 + 2147483647 leaves 32 bits: no wrap into a "short" gap.
    {"huge_word_gap_does_not_wrap",
     IntMax,
     {{3, "0", 1}, {3, "2147483647", IntMax}},
     {{3, 0, 1, 1}, {3, 1073741823, IntMax, 1}}},
    // Bit 2147483640 + 128 leaves 32 bits: only the first piece exists.
    {"bit_pieces_stop_at_32_bits", 16, {{0, "268435455.0", IntMax}}, {{0, 2147483640, 16, 1}}},
};

// Multi-station mode: blocks carry the variable's station.
const RebuildCase kMultiStation[] = {
    {"stations_in_order_of_appearance",
     16,
     {{3, "200", 4, 2}, {3, "200", 4, 1}},
     {{3, 100, 4, 2}, {3, 100, 4, 1}}},
    {"groups_in_order_of_first_variable",
     16,
     {{3, "10", 1, 3}, {0, "0.0", 8, 1}, {3, "0", 1, 3}},
     {{3, 0, 6, 3}, {0, 0, 2, 1}}},
    {"area_above_word_is_own_word_group",
     16,
     {{5, "200", 4, 1}, {3, "200", 4, 1}},
     {{5, 100, 4, 1}, {3, 100, 4, 1}}},
    {"word_count_zero_dropped", 16, {{3, "200", 0, 1}}, {}},
    // A dropped variable does not place its group: station 1 files first.
    {"dropped_variable_places_no_group",
     16,
     {{3, "200", 0, 2}, {3, "200", 2, 1}, {3, "200", 2, 2}},
     {{3, 100, 2, 1}, {3, 100, 2, 2}}},
    {"long_word_variable_cut",
     16,
     {{3, "0", 40, 1}},
     {{3, 0, 16, 1}, {3, 16, 16, 1}, {3, 32, 8, 1}}},
    {"bit_request_form", 16, {{1, "2.3", 4, 1}}, {{1, 16, 1, 1}}},
    {"bit_request_form_extra_byte", 16, {{1, "2.3", 5, 1}}, {{1, 16, 2, 1}}},
    {"byte_gap_read_along", 16, {{0, "0.0", 8, 1}, {0, "4.0", 8, 1}}, {{0, 0, 6, 1}}},
    {"byte_gap_kept_apart_by_short_limit",
     4,
     {{0, "0.0", 8, 1}, {0, "4.0", 8, 1}},
     {{0, 0, 2, 1}, {0, 32, 2, 1}}},
    {"byte_piece_inside_block", 16, {{0, "0.0", 40, 1}, {0, "0.5", 1, 1}}, {{0, 0, 6, 1}}},
    {"bit_stations_apart", 16, {{2, "0.0", 8, 7}, {2, "0.0", 8, 8}}, {{2, 0, 2, 7}, {2, 0, 2, 8}}},
    // 300 bits are 38 bytes: pieces of 16, 16 and 6 bytes.
    {"long_bit_variable_cut_in_bytes",
     16,
     {{2, "0.0", 300, 1}},
     {{2, 0, 16, 1}, {2, 128, 16, 1}, {2, 256, 6, 1}}},
    {"negative_count_one_piece", 16, {{3, "200", -5, 1}}, {{3, 100, -5, 1}}},
    {"negative_count_of_whole_limits_dropped", 16, {{3, "200", -16, 1}}, {}},
    // 268435456 one-byte pieces from bit 2147483640: the second is past 32 bits.
    {"byte_pieces_stop_at_32_bits", 1, {{0, "268435455.0", IntMax, 1}}, {{0, 2147483640, 1, 1}}},
};

// WithParamInterface adds only the parameter, because ReadListTest already brings in
// testing::Test; TestWithParam would add a second copy of that base. Each mode has its own class
// so that each table runs through just one test body.
class SingleStationRebuild : public ReadListTest,
                             public ::testing::WithParamInterface<RebuildCase> {};
class MultiStationRebuild : public ReadListTest,
                            public ::testing::WithParamInterface<RebuildCase> {};

// In this mode the return value is 0 even when blocks were made, so only the list shows the
// result. multiStation is left as a fresh ComInfo has it, which must mean single-station mode.
TEST_P(SingleStationRebuild, MakesBlocksAndReturnsZero)
{
    const RebuildCase &c = GetParam();
    // Replaces the 16 from SetUp; the driver reads the limit at rebuild time.
    info.maxBlockLength = c.limit;
    EXPECT_EQ(d.ReCreatReadVarList(HostList(c.vars)), 0);
    EXPECT_EQ(Blocks(d), c.expected);
}

// Here the return value is the number of blocks, 0 for rows whose variables are all dropped. Bit
// lengths differ from the other mode: 8 bits at "0.0" take 1 byte there as the first block, but 2
// bytes here.
TEST_P(MultiStationRebuild, MakesBlocksAndReturnsTheirNumber)
{
    const RebuildCase &c = GetParam();
    info.maxBlockLength = c.limit;
    info.multiStation = 1;
    EXPECT_EQ(d.ReCreatReadVarList(HostList(c.vars)), qint32(c.expected.size()));
    EXPECT_EQ(Blocks(d), c.expected);
}

// Row names become part of the test names, so they may hold only letters, digits and underscores
// and must be unique within one table. The same name in both tables is fine, because the suite
// names differ.
auto CaseName = [](const auto &info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Cases, SingleStationRebuild, ::testing::ValuesIn(kSingleStation),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, MultiStationRebuild, ::testing::ValuesIn(kMultiStation), CaseName);

// Two variables at the same address: in single-station mode the first in the
// host list leads the block, in multi-station mode the later one does. The
// block takes its name from the piece that opened it.
TEST_F(ReadListTest, EqualAddressesOrderByMode)
{
    struct Row {
        qint32 multiStation;
        const char *leader;
    };
    const Row rows[] = {{0, "first"}, {1, "second"}};
    // Both variables sit at word 100 of station 1, so they share a group in either mode. The
    // counts differ so that the block must end up with the larger one, 4, even when the shorter
    // variable leads.
    const QList<HostVar> vars = HostList({{3, "200", 2, 1, "first"}, {3, "200", 4, 1, "second"}});
    for (const Row &row : rows) {
        info.multiStation = row.multiStation;
        d.ReCreatReadVarList(vars);
        // An ASSERT, because the checks below index entry 0 and must not run on an empty list.
        ASSERT_EQ(d.ReadList().size(), 1) << "mode " << row.multiStation;
        EXPECT_EQ(d.ReadList()[0].name, QString::fromUtf8(row.leader))
            << "mode " << row.multiStation;
        EXPECT_EQ(d.ReadList()[0].count, 4) << "mode " << row.multiStation;
    }
}

// Fields of a block come from three places: fixed start values, the settings, and the variable
// that opened it. Variable station 9 and default station 6 differ so that the last check can tell
// which one was used.
TEST_F(ReadListTest, BlocksStartFromTheTemplate)
{
    info.framing = 1;
    info.originMark = 77;
    info.defaultStation = 6;
    for (qint32 multi : {0, 1}) {
        info.multiStation = multi;
        d.ReCreatReadVarList(HostList({{3, "200", 2, 9, "speed"}}));
        ASSERT_EQ(d.ReadList().size(), 1);
        const VarItem &b = d.ReadList()[0];
        EXPECT_EQ(b.hostKey, 0);
        EXPECT_EQ(b.hostSubKey, -1);
        EXPECT_EQ(b.direction, 0);
        // Taken from framing and originMark in the settings, which were set before the rebuild.
        EXPECT_EQ(b.framingStamp, 1);
        EXPECT_EQ(b.originMark, 77);
        EXPECT_EQ(b.resultCode, 0);
        EXPECT_EQ(b.aux1, 0);
        EXPECT_EQ(b.aux2, 0);
        EXPECT_TRUE(b.value.isEmpty());
        EXPECT_EQ(b.name, QStringLiteral("speed"));
        EXPECT_EQ(b.addressText, QStringLiteral("200"));
        EXPECT_EQ(b.station, multi ? 9 : 6) << "mode " << multi;
    }
}

// The list, the counter and the flag all start from values a rebuild must change; starting from
// zero, a missing reset would go unnoticed.
TEST_F(ReadListTest, RebuildReplacesListAndRestartsTheScan)
{
    VarItem old;
    old.area = 3;
    d.AddListReadVar(old);
    d.scanCounter = 5;
    info.scanComplete = 1;
    d.ReCreatReadVarList(HostList({{3, "200", 2}}));
    EXPECT_EQ(Blocks(d), (std::vector<Block>{{3, 100, 2, 1}}));
    EXPECT_EQ(d.scanCounter.load(), 0);
    EXPECT_EQ(info.scanComplete, 0);
}

// The counterpart to the test above: with no variables the old list still goes, but the counter
// and the flag keep their 5 and 1.
TEST_F(ReadListTest, EmptyHostListEmptiesListOnly)
{
    d.AddListReadVar(VarItem());
    d.scanCounter = 5;
    info.scanComplete = 1;
    info.multiStation = 1;
    EXPECT_EQ(d.ReCreatReadVarList({}), 0);
    EXPECT_TRUE(d.ReadList().isEmpty());
    EXPECT_EQ(d.scanCounter.load(), 5);
    EXPECT_EQ(info.scanComplete, 1);
}

// Without settings or without a usable block length nothing is cut: the old
// list, the scan counter and the flag stay, and the result is 0.
TEST_F(ReadListTest, RefusedWithoutUsableSettings)
{
    struct Row {
        const char *name;
        bool settings;
        qint32 limit;
        qint32 multiStation;
    };
    const Row rows[] = {
        {"no_settings", false, 16, 1},         {"zero_limit_single", true, 0, 0},
        {"zero_limit_multi", true, 0, 1},      {"negative_limit_single", true, -5, 0},
        {"negative_limit_multi", true, -5, 1},
    };
    for (const Row &row : rows) {
        // A new driver for each row, so that neither settings nor a marker from the previous row
        // can influence the result.
        Orvex fresh;
        ComInfo own;
        own.maxBlockLength = row.limit;
        own.multiStation = row.multiStation;
        own.scanComplete = 1;
        if (row.settings)
            fresh.SetComInfo(&own);
        // Stands for the old list. Its text is not one the rebuild would produce from the
        // variables below, so finding it proves that the entry was kept and not remade.
        VarItem marker;
        marker.addressText = QStringLiteral("kept");
        fresh.AddListReadVar(marker);
        fresh.scanCounter = 7;
        // One word and one bit variable, both convertible, so that the refusal cannot come from
        // the variables themselves.
        EXPECT_EQ(fresh.ReCreatReadVarList(HostList({{3, "200", 2}, {0, "0.0", 8}})), 0)
            << row.name;
        ASSERT_EQ(fresh.ReadList().size(), 1) << row.name;
        EXPECT_EQ(fresh.ReadList()[0].addressText, QStringLiteral("kept")) << row.name;
        EXPECT_EQ(fresh.scanCounter.load(), 7) << row.name;
        EXPECT_EQ(own.scanComplete, 1) << row.name;
    }
}

// A count far beyond any address space is not cut into billions of pieces;
// the variable is read over the first 65536 blocks of length 1.
TEST_F(ReadListTest, HugeCountStaysBounded)
{
    info.maxBlockLength = 1;
    for (qint32 multi : {0, 1}) {
        info.multiStation = multi;
        d.ReCreatReadVarList(HostList({{3, "0", IntMax, 2}}));
        ASSERT_EQ(d.ReadList().size(), 65536) << "mode " << multi;
        // Pieces of length 1 lie side by side from word 0, so block j starts at word j, and
        // joining two would exceed the limit. ASSERT stops at the first wrong block instead of
        // reporting thousands.
        for (qsizetype j = 0; j < d.ReadList().size(); ++j) {
            ASSERT_EQ(d.ReadList()[j].address, j) << "mode " << multi;
            ASSERT_EQ(d.ReadList()[j].count, 1) << "mode " << multi;
        }
    }
}

// Entries added directly skip conversion, cutting and merging: an area above 3, a negative address
// and a text that is no address all stay as given.
TEST(AddListReadVar, AppendsUnchangedWithoutSettings)
{
    Orvex d;
    VarItem item;
    item.area = 9;
    item.address = -4;
    item.count = 1234;
    item.addressText = QStringLiteral("not.converted");
    item.value = QByteArray("\x01\x02", 2);
    // The return value is the new list length. The second, identical item gets its own entry and
    // is not merged with the first.
    EXPECT_EQ(d.AddListReadVar(item), 1);
    EXPECT_EQ(d.AddListReadVar(item), 2);
    for (const VarItem &entry : d.ReadList()) {
        EXPECT_EQ(entry.area, 9);
        EXPECT_EQ(entry.address, -4);
        EXPECT_EQ(entry.count, 1234);
        EXPECT_EQ(entry.addressText, item.addressText);
        EXPECT_EQ(entry.value, item.value);
    }
}

} // namespace
