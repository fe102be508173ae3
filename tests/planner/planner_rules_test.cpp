// The planner's rules as table rows: block and Modbus limits, bit alignment,
// long variables cut into pieces, gaps and cut points, and where least wire
// time parts from fewest requests. Each expected plan is worked out by hand
// in its row's comment (11-bit characters unless said otherwise).
#include "planning/planner/wire_cost.h"
#include "planning/planner/wire_planner.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using namespace orvex::planner;
using orvex::AuxBitArea;
using orvex::CoilArea;
using orvex::InputBitArea;
using orvex::WordArea;

struct Unit {
    int area;
    int start;
    int length;
};

struct Expected {
    int address;
    int count;
    QList<int> variables;
};

struct RuleCase {
    const char *name;
    std::vector<Unit> variables;
    StationLimits limits;
    int baud;
    qint64 turnaroundUs;
    std::vector<Expected> blocks;
};

StationLimits Limits(int blockLimit, int maxGap = AnyGap, bool noGaps = false,
                     QList<CutPoint> cuts = {})
{
    StationLimits l;
    l.blockLimit = blockLimit;
    l.maxGap = maxGap;
    l.noGaps = noGaps;
    l.cuts = cuts;
    return l;
}

StationLimits ModbusLimits(int blockLimit, int maxRegisters, int maxBits)
{
    StationLimits l = Limits(blockLimit);
    l.maxReadRegisters = maxRegisters;
    l.maxReadBits = maxBits;
    return l;
}

const RuleCase RuleCases[] = {
    // Two blocks of two words are the only way to read four within 2.
    {"block limit cuts contiguous words",
     {{WordArea, 0, 1}, {WordArea, 1, 1}, {WordArea, 2, 1}, {WordArea, 3, 1}},
     Limits(2),
     9600,
     0,
     {{0, 2, {0, 1}}, {2, 2, {2, 3}}}},
    {"map's register limit below the block limit",
     {{WordArea, 0, 130}},
     ModbusLimits(200, 125, 2000),
     9600,
     0,
     {{0, 125, {0}}, {125, 5, {0}}}},
    // 2000 bits are 250 bytes; the last 100 bits need 13 bytes.
    {"map's bit limit below the block limit",
     {{CoilArea, 0, 2100}},
     ModbusLimits(300, 125, 2000),
     9600,
     0,
     {{0, 250, {0}}, {2000, 13, {0}}}},
    {"bit block starts on its byte boundary",
     {{CoilArea, 5, 6}},
     Limits(125),
     9600,
     0,
     {{0, 2, {0}}}},
    {"bit block of a later byte", {{InputBitArea, 13, 2}}, Limits(125), 9600, 0, {{8, 1, {0}}}},
    // One byte per read: bits 6-9 are read as bits 6-7 and 8-9.
    {"bit piece ends where a one-byte read ends",
     {{AuxBitArea, 6, 4}},
     Limits(1),
     9600,
     0,
     {{0, 1, {0}}, {8, 1, {0}}}},
    // Merged: 8 + 5 + 22 = 35 bytes; apart: 2 x 15 bytes + 3.5 x 2 characters = 37.
    {"gap of 9 words within max_gap 9",
     {{WordArea, 0, 1}, {WordArea, 10, 1}},
     Limits(125, 9),
     9600,
     0,
     {{0, 11, {0, 1}}}},
    {"gap of 9 words over max_gap 8",
     {{WordArea, 0, 1}, {WordArea, 10, 1}},
     Limits(125, 8),
     9600,
     0,
     {{0, 1, {0}}, {10, 1, {1}}}},
    {"gap under no_gaps",
     {{WordArea, 0, 1}, {WordArea, 10, 1}},
     Limits(125, AnyGap, true),
     9600,
     0,
     {{0, 1, {0}}, {10, 1, {1}}}},
    {"contiguous words under no_gaps",
     {{WordArea, 0, 1}, {WordArea, 1, 1}},
     Limits(125, AnyGap, true),
     9600,
     0,
     {{0, 2, {0, 1}}}},
    {"unread bits inside a byte are no gap",
     {{CoilArea, 0, 1}, {CoilArea, 6, 1}},
     Limits(125, AnyGap, true),
     9600,
     0,
     {{0, 1, {0, 1}}}},
    {"a byte without a variable's bit is a gap",
     {{CoilArea, 0, 1}, {CoilArea, 16, 1}},
     Limits(125, AnyGap, true),
     9600,
     0,
     {{0, 1, {0}}, {16, 1, {1}}}},
    // Merged: 8 + 8 = 16 bytes; apart: 2 x 14 bytes + 7 characters.
    {"a one-byte gap within max_gap 1",
     {{CoilArea, 0, 1}, {CoilArea, 16, 1}},
     Limits(125, 1),
     9600,
     0,
     {{0, 3, {0, 1}}}},
    {"cut point between neighbours",
     {{WordArea, 0, 5}, {WordArea, 5, 5}},
     Limits(125, AnyGap, false, {{WordArea, 5}}),
     9600,
     0,
     {{0, 5, {0}}, {5, 5, {1}}}},
    {"cut point of another area",
     {{WordArea, 0, 5}, {WordArea, 5, 5}},
     Limits(125, AnyGap, false, {{CoilArea, 5}}),
     9600,
     0,
     {{0, 10, {0, 1}}}},
    {"cut point inside a variable",
     {{WordArea, 0, 2}, {WordArea, 2, 3}, {WordArea, 5, 1}},
     Limits(125, AnyGap, false, {{WordArea, 3}}),
     9600,
     0,
     {{0, 6, {0, 1, 2}}}},
    // Merged: 8 + 5 + 202 = 215 bytes; apart: 30 bytes + 7 characters.
    {"a long gap costs more than a request",
     {{WordArea, 0, 1}, {WordArea, 100, 1}},
     Limits(125),
     9600,
     0,
     {{0, 1, {0}}, {100, 1, {1}}}},
    // 115 200 baud: merged 95 bytes 9.07 ms + 3.5 ms (+ 5 ms); apart 30 bytes
    // 2.86 ms + 7 ms (+ 10 ms): apart without turnaround, merged with it.
    {"gap of 39 words without turnaround",
     {{WordArea, 0, 1}, {WordArea, 40, 1}},
     Limits(125),
     115200,
     0,
     {{0, 1, {0}}, {40, 1, {1}}}},
    {"gap of 39 words with 5 ms turnaround",
     {{WordArea, 0, 1}, {WordArea, 40, 1}},
     Limits(125),
     115200,
     5000,
     {{0, 41, {0, 1}}}},
    {"duplicates and nested variables share a block",
     {{WordArea, 3, 2}, {WordArea, 3, 2}, {WordArea, 4, 1}},
     Limits(125),
     9600,
     0,
     {{3, 2, {0, 1, 2}}}},
};

QList<PlannedVariable> Variables(const std::vector<Unit> &units)
{
    QList<PlannedVariable> variables;
    for (const Unit &u : units) {
        PlannedVariable v;
        v.name = QStringLiteral("v%1").arg(variables.size());
        v.area = u.area;
        v.start = u.start;
        v.length = u.length;
        variables.append(v);
    }
    return variables;
}

void ExpectBlocks(const Plan &plan, const std::vector<Expected> &expected)
{
    ASSERT_EQ(plan.blocks.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const Block &b = plan.blocks[qsizetype(i)];
        EXPECT_EQ(b.address, expected[i].address) << "block " << i;
        EXPECT_EQ(b.count, expected[i].count) << "block " << i;
        EXPECT_EQ(b.variables, expected[i].variables) << "block " << i;
    }
}

TEST(PlannerRules, TableOfLimitsAlignmentGapsAndCuts)
{
    for (const RuleCase &c : RuleCases) {
        SCOPED_TRACE(c.name);
        PlanLimits limits;
        limits.defaults = c.limits;
        CostModel cost;
        cost.baud = c.baud;
        cost.turnaroundEstimateUs = c.turnaroundUs;
        const Plan plan = PlanWireTime(Variables(c.variables), limits, cost);
        EXPECT_TRUE(plan.problems.isEmpty());
        ExpectBlocks(plan, c.blocks);
    }
}

TEST(PlannerRules, OneRequestPerVariableCutsOnlyWhatNoReadCarries)
{
    PlanLimits limits;
    const QList<PlannedVariable> variables =
        Variables({{CoilArea, 5, 6}, {WordArea, 0, 130}, {WordArea, 1, 1}});
    const Plan plan = PlanOnePerVariable(variables, limits);
    const std::vector<Expected> expected = {{0, 2, {0}}, {0, 125, {1}}, {125, 5, {1}}, {1, 1, {2}}};
    ExpectBlocks(plan, expected);
}

TEST(PlannerRules, VariablesThatCannotBeReadAreNamedAndLeftOut)
{
    struct Bad {
        const char *name;
        PlannedVariable variable;
        const char *says;
    };
    const Bad bad[] = {
        {"area", {QStringLiteral("a"), 1, 4, 0, 1}, "area 4"},
        {"broadcast station", {QStringLiteral("b"), 0, WordArea, 0, 1}, "station 0"},
        {"station past 247", {QStringLiteral("c"), 248, WordArea, 0, 1}, "station 248"},
        {"empty", {QStringLiteral("d"), 1, WordArea, 0, 0}, "length 0"},
        {"negative start", {QStringLiteral("e"), 1, WordArea, -1, 1}, "outside the table"},
        {"past the table", {QStringLiteral("f"), 1, CoilArea, 65535, 2}, "outside the table"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        PlannedVariable good;
        good.name = QStringLiteral("good");
        good.start = 65535; // the last word is readable
        const Plan plan = PlanWireTime({b.variable, good}, PlanLimits{}, CostModel{});
        ASSERT_EQ(plan.problems.size(), 1);
        EXPECT_TRUE(plan.problems[0].contains(b.variable.name)) << plan.problems[0].toStdString();
        EXPECT_TRUE(plan.problems[0].contains(QLatin1String(b.says)))
            << plan.problems[0].toStdString();
        ASSERT_EQ(plan.blocks.size(), 1);
        EXPECT_EQ(plan.blocks[0].variables, QList<int>{1});
    }
    for (int baud : {0, -9600, 10000001}) {
        CostModel line;
        line.baud = baud;
        const Plan plan = PlanWireTime(Variables({{WordArea, 0, 1}}), PlanLimits{}, line);
        EXPECT_TRUE(plan.blocks.isEmpty()) << baud;
        ASSERT_EQ(plan.problems.size(), 1) << baud;
        EXPECT_TRUE(plan.problems[0].contains(QLatin1String("baud"))) << baud;
    }
}

// The largest plan there can be, at the fastest line and the longest
// turnaround: every word of a table its own variable, 2 words apart, so
// 32 768 reads; its price must neither wrap nor lose its reads.
TEST(PlannerRules, PriceOfTheLargestPlanStaysExact)
{
    QList<PlannedVariable> variables;
    for (int start = 0; start < orvex::planner::ModbusTableUnits; start += 2)
        variables.append(PlannedVariable{QString(), 1, WordArea, start, 1});
    PlanLimits limits;
    limits.defaults.noGaps = true;
    CostModel cost;
    cost.baud = CostModel::MaxBaud;
    cost.turnaroundEstimateUs = std::numeric_limits<qint64>::max();
    const Plan plan = PlanWireTime(variables, limits, cost);
    ASSERT_EQ(plan.blocks.size(), variables.size());
    const PlanFigures f = PriceBlocks(plan.blocks, cost);
    // Each read: 15 bytes of 11 bits, 2 x 1.75 ms and the 1 s turnaround.
    const double each = 15 * 11 * 1e6 / CostModel::MaxBaud + 2 * 1750 + 1e6;
    EXPECT_NEAR(f.wireTimeUs, each * double(variables.size()), 1.0);
}

// Wire times worked by hand: 8-byte request, reply of 5 bytes plus data.
TEST(PlannerRules, PriceOfOneReadFromItsFrames)
{
    struct PriceCase {
        const char *name;
        int baud;
        bool parity;
        int stopBits;
        orvex::Framing framing;
        qint64 turnaroundUs;
        int area;
        int count;
        qint64 wireBytes;
        double us;
    };
    const PriceCase cases[] = {
        // 15 bytes x 11 / 9600 = 17 187.5 us; t3.5 = 38.5 / 9600 s, twice.
        {"one word at 9600 8E1", 9600, true, 1, orvex::CrcFraming, 0, WordArea, 1, 15,
         17187.5 + 2 * 4010.416667},
        // 10-bit characters: 15 x 10 / 19200 = 7 812.5 us; t3.5 = 35 / 19200 s.
        {"one word at 19200 8N1 with 2 ms", 19200, false, 1, orvex::CrcFraming, 2000, WordArea, 1,
         15, 7812.5 + 2 * 1822.916667 + 2000},
        // Sum framing: 22 + 7 bytes; 8N2 characters are 11 bits too
        // (start, 8 data, 2 stop); above 19 200 baud t3.5 is 1.75 ms.
        {"two bytes of coils at 115200 sum-framed 8N2", 115200, false, 2, orvex::SumFraming, 5000,
         CoilArea, 2, 29, 29 * 11 / 115200.0 * 1e6 + 2 * 1750 + 5000},
    };
    for (const PriceCase &c : cases) {
        SCOPED_TRACE(c.name);
        CostModel cost;
        cost.baud = c.baud;
        cost.parity = c.parity;
        cost.stopBits = c.stopBits;
        cost.framing = c.framing;
        cost.turnaroundEstimateUs = c.turnaroundUs;
        Block b;
        b.area = c.area;
        b.count = c.count;
        const PlanFigures f = PriceBlocks({b, b}, cost);
        EXPECT_EQ(f.requests, 2);
        EXPECT_EQ(f.wireBytes, 2 * c.wireBytes);
        EXPECT_NEAR(f.wireTimeUs, 2 * c.us, 1e-3);
    }
}

} // namespace
