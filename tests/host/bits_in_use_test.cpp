// The bits the variables read, as runs: whatever the order the variables
// come in, touching and overlapping ones form one run, each variable's own
// bits are kept once, and stations and areas stay apart.
#include "transport/bits_in_use.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr int Station = 1;
constexpr int Area = 1;

struct Added {
    qint64 first;
    qint64 count;
};

struct RunsCase {
    const char *name;
    std::vector<Added> added;
    std::vector<std::pair<qint64, qint64>> runs;      // first, last
    std::vector<std::pair<qint64, qint64>> variables; // each variable's own, in order
};

std::vector<std::pair<qint64, qint64>> Pairs(const QList<BitRun> &runs)
{
    std::vector<std::pair<qint64, qint64>> out;
    for (const BitRun &r : runs)
        out.emplace_back(r.first, r.last);
    return out;
}

class BitRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(BitRuns, MergeWhateverTheOrder)
{
    const RunsCase &c = GetParam();
    BitsInUse bits;
    for (const Added &a : c.added)
        bits.add(Station, Area, a.first, a.count);
    EXPECT_EQ(Pairs(bits.within(Station, Area, 0, 1000)), c.runs);
    EXPECT_EQ(Pairs(bits.variablesWithin(Station, Area, BitRun{0, 1000})), c.variables);
}

const RunsCase RunsCases[] = {
    {"apart_in_order", {{0, 1}, {5, 2}}, {{0, 0}, {5, 6}}, {{0, 0}, {5, 6}}},
    {"touching", {{0, 2}, {2, 3}}, {{0, 4}}, {{0, 1}, {2, 4}}},
    {"overlapping_out_of_order", {{10, 5}, {0, 3}, {2, 9}}, {{0, 14}}, {{0, 2}, {2, 10}, {10, 14}}},
    {"descending_touching", {{8, 1}, {7, 1}, {6, 1}}, {{6, 8}}, {{6, 6}, {7, 7}, {8, 8}}},
    {"same_variable_twice", {{3, 2}, {3, 2}}, {{3, 4}}, {{3, 4}}},
    {"one_bridges_several",
     {{0, 1}, {4, 1}, {8, 1}, {1, 7}},
     {{0, 8}},
     {{0, 0}, {1, 7}, {4, 4}, {8, 8}}},
    {"nested", {{0, 10}, {2, 2}}, {{0, 9}}, {{0, 9}, {2, 3}}},
    {"gap_of_one_stays", {{0, 2}, {3, 1}}, {{0, 1}, {3, 3}}, {{0, 1}, {3, 3}}},
    {"nothing_for_no_bits", {{4, 0}, {6, -1}}, {}, {}},
};
INSTANTIATE_TEST_SUITE_P(Table, BitRuns, ::testing::ValuesIn(RunsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Many variables in a shuffled order against a plain bit map of the same
// bits: the runs are exactly its stretches of set bits.
TEST(BitRunsShuffled, AreTheStretchesOfTheBitsSet)
{
    constexpr int Bits = 4000;
    std::mt19937 random(7);
    std::vector<Added> added;
    for (int i = 0; i < 1500; ++i)
        added.push_back(Added{qint64(random() % (Bits - 8)), qint64(1 + random() % 6)});
    std::shuffle(added.begin(), added.end(), random);
    BitsInUse bits;
    std::vector<bool> set(Bits, false);
    for (const Added &a : added) {
        bits.add(Station, Area, a.first, a.count);
        for (qint64 b = a.first; b < a.first + a.count; ++b)
            set[size_t(b)] = true;
    }
    std::vector<std::pair<qint64, qint64>> stretches;
    for (int b = 0; b < Bits; ++b) {
        if (!set[size_t(b)])
            continue;
        if (!stretches.empty() && stretches.back().second == b - 1)
            stretches.back().second = b;
        else
            stretches.emplace_back(b, b);
    }
    EXPECT_EQ(Pairs(bits.within(Station, Area, 0, Bits)), stretches);
}

TEST(BitRunsApart, StationsAndAreasKeepTheirOwn)
{
    BitsInUse bits;
    bits.add(1, 0, 0, 4);
    bits.add(2, 0, 4, 4);
    bits.add(1, 1, 4, 4);
    EXPECT_EQ(Pairs(bits.within(1, 0, 0, 100)), (std::vector<std::pair<qint64, qint64>>{{0, 3}}));
    EXPECT_EQ(Pairs(bits.within(2, 0, 0, 100)), (std::vector<std::pair<qint64, qint64>>{{4, 7}}));
    EXPECT_EQ(Pairs(bits.within(1, 1, 0, 100)), (std::vector<std::pair<qint64, qint64>>{{4, 7}}));
    // Cut to the range asked.
    EXPECT_EQ(Pairs(bits.within(1, 0, 2, 100)), (std::vector<std::pair<qint64, qint64>>{{2, 3}}));
}

} // namespace
