// The recovery class: a refused block that bridges gaps is split there once
// and said once; a variable refused on its own is bad, read alone every 10th
// scan and never read across; the plan follows a turnaround that moved by
// more than a quarter.
#include "planning/planner/plan_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace orvex::planner;
using orvex::CoilArea;
using orvex::WordArea;

PlannedVariable Var(const char *name, int station, int area, int start, int length = 1)
{
    return PlannedVariable{QString::fromLatin1(name), station, area, start, length};
}

CostModel Line(int baud, qint64 turnaroundUs)
{
    CostModel cost;
    cost.baud = baud;
    cost.turnaroundEstimateUs = turnaroundUs;
    return cost;
}

struct Span {
    int address;
    int count;
};

std::vector<Span> Spans(const QList<Block> &blocks)
{
    std::vector<Span> spans;
    for (const Block &b : blocks)
        spans.push_back(Span{b.address, b.count});
    return spans;
}

bool operator==(const Span &a, const Span &b)
{
    return a.address == b.address && a.count == b.count;
}

std::ostream &operator<<(std::ostream &out, const Span &s)
{
    return out << "(" << s.address << ", " << s.count << ")";
}

// At 115 200 baud with 5 ms turnaround words 10 and 60 are read as one block:
// 115 bytes take 10.98 ms + 3.5 ms + 5 ms, two reads 2.86 ms + 7 ms + 10 ms.
TEST(PlanRecovery, RefusedGapBlockIsSplitOnceAndSaidOnce)
{
    PlanRecovery recovery({Var("low", 3, WordArea, 10), Var("high", 3, WordArea, 60)}, PlanLimits{},
                          Line(115200, 5000));
    ASSERT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{10, 51}}));
    const Block merged = recovery.plan().blocks[0];

    const RefusalOutcome first = recovery.refused(merged, IllegalDataAddress);
    EXPECT_TRUE(first.replanned);
    EXPECT_EQ(
        first.message,
        QStringLiteral("station 3: words 10\u201360 refused as one read; reading them apart"));
    EXPECT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{10, 1}, {60, 1}}));
    EXPECT_FALSE(recovery.isBad(0) || recovery.isBad(1));

    // A late refusal of the same read (exception 3 this time) says nothing new.
    EXPECT_TRUE(recovery.refused(merged, IllegalDataValue).message.isEmpty());
    EXPECT_EQ(recovery.limits().of(3).cuts.size(), 1);
    for (int scan = 0; scan < 12; ++scan)
        EXPECT_EQ(Spans(recovery.nextScan()), (std::vector<Span>{{10, 1}, {60, 1}}));
}

// Only exceptions 2 and 3 on a read of the plan's own variables change it.
TEST(PlanRecovery, RefusalsThatNameNothingOfThePlanLeaveIt)
{
    PlanRecovery recovery({Var("low", 1, WordArea, 10), Var("high", 1, WordArea, 60)}, PlanLimits{},
                          Line(115200, 5000));
    const Block merged = recovery.plan().blocks[0];
    struct Refusal {
        const char *name;
        Block block;
        int code;
    };
    const Refusal refusals[] = {
        {"illegal function", merged, 1},
        {"device failure", merged, 4},
        {"busy", merged, 6},
        {"gateway", merged, 11},
        {"another station", {2, WordArea, 10, 51, {0, 1}}, IllegalDataAddress},
        {"another area", {1, CoilArea, 10, 51, {0, 1}}, IllegalDataAddress},
        {"no variables", {1, WordArea, 10, 51, {}}, IllegalDataAddress},
        {"ids out of range", {1, WordArea, 10, 51, {-1, 2, 1 << 30}}, IllegalDataAddress},
        {"a count past the table", {1, WordArea, 65535, 1 << 30, {0, 1}}, IllegalDataAddress},
        {"a negative count", {1, WordArea, 10, -5, {0, 1}}, IllegalDataAddress},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        const RefusalOutcome outcome = recovery.refused(r.block, r.code);
        EXPECT_FALSE(outcome.replanned);
        EXPECT_TRUE(outcome.message.isEmpty());
        EXPECT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{10, 51}}));
    }
}

// Coils 0 and 3 share byte 0; bytes 1 and 2 hold nothing: only those are a
// gap to split at.
TEST(PlanRecovery, BitBlockIsSplitAtWholeEmptyBytesOnly)
{
    PlanRecovery recovery(
        {Var("a", 1, CoilArea, 0), Var("b", 1, CoilArea, 3), Var("c", 1, CoilArea, 24)},
        PlanLimits{}, Line(9600, 5000));
    ASSERT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{0, 4}}));
    const RefusalOutcome outcome = recovery.refused(recovery.plan().blocks[0], IllegalDataAddress);
    EXPECT_EQ(outcome.message,
              QStringLiteral("station 1: coils 0\u201331 refused as one read; reading them apart"));
    EXPECT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{0, 1}, {24, 1}}));
    EXPECT_EQ(recovery.plan().blocks[0].variables, (QList<int>{0, 1}));
}

// Three contiguous words: the block has no gap, so it is read apart per
// variable; the one refused alone then is bad.
TEST(PlanRecovery, VariableRefusedAloneIsBadAndReadEveryTenthScan)
{
    PlanRecovery recovery(
        {Var("w59", 1, WordArea, 59), Var("w60", 1, WordArea, 60), Var("w61", 1, WordArea, 61)},
        PlanLimits{}, Line(9600, 5000));
    ASSERT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{59, 3}}));
    EXPECT_EQ(
        recovery.refused(recovery.plan().blocks[0], IllegalDataAddress).message,
        QStringLiteral("station 1: words 59\u201361 refused as one read; reading them apart"));
    ASSERT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{59, 1}, {60, 1}, {61, 1}}));

    const RefusalOutcome bad = recovery.refused(recovery.plan().blocks[1], IllegalDataAddress);
    EXPECT_EQ(bad.message,
              QStringLiteral(
                  "station 1: w60 (words 60): illegal data address; read alone every 10th scan"));
    EXPECT_TRUE(recovery.isBad(1));
    EXPECT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{59, 1}, {61, 1}}));

    std::vector<int> aloneAt;
    for (int scan = 1; scan <= 35; ++scan) {
        const QList<Block> blocks = recovery.nextScan();
        for (const Block &b : blocks) {
            if (b.variables == QList<int>{1}) {
                EXPECT_EQ((Span{b.address, b.count}), (Span{60, 1}));
                aloneAt.push_back(scan);
            }
        }
        EXPECT_EQ(blocks.size(), 2 + (scan % 10 == 0 ? 1 : 0)) << scan;
    }
    EXPECT_EQ(aloneAt, (std::vector<int>{10, 20, 30}));
    // Its own alone read refused again: nothing new to say or do.
    EXPECT_FALSE(recovery.refused(Block{1, WordArea, 60, 1, {1}}, IllegalDataAddress).replanned);
}

// Nothing reads across a bad variable, even where one block over all three
// would be the least wire time.
TEST(PlanRecovery, NoBlockReadsAcrossABadVariable)
{
    PlanRecovery recovery(
        {Var("w59", 1, WordArea, 59), Var("w60", 1, WordArea, 60, 2), Var("w62", 1, WordArea, 62)},
        PlanLimits{}, Line(9600, 5000));
    const RefusalOutcome bad = recovery.refused(Block{1, WordArea, 60, 2, {1}}, IllegalDataValue);
    EXPECT_EQ(
        bad.message,
        QStringLiteral(
            "station 1: w60 (words 60\u201361): illegal data value; read alone every 10th scan"));
    EXPECT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{59, 1}, {62, 1}}));
}

TEST(PlanRecovery, TurnaroundThatMovedMoreThanAQuarterReplans)
{
    struct Move {
        qint64 measuredUs;
        bool replans;
    };
    const Move moves[] = {{6250, false}, {6251, true}, {3750, false}, {3749, true}, {5000, false}};
    for (const Move &m : moves) {
        SCOPED_TRACE(m.measuredUs);
        PlanRecovery recovery({Var("a", 2, WordArea, 0)}, PlanLimits{}, Line(9600, 5000));
        recovery.measuredTurnaround(2, m.measuredUs);
        EXPECT_EQ(recovery.replanIfTurnaroundMoved(), m.replans);
        EXPECT_EQ(recovery.cost().turnaroundUs(2), m.replans ? m.measuredUs : 5000);
        EXPECT_FALSE(recovery.replanIfTurnaroundMoved()); // nothing moved since
    }
}

// Words 0 and 40 at 115 200 baud: apart without turnaround, one block once
// the station turns out to take 5 ms (see the planner's rules).
TEST(PlanRecovery, ReplanUsesTheMeasuredTurnaround)
{
    PlanRecovery recovery({Var("a", 1, WordArea, 0), Var("b", 1, WordArea, 40)}, PlanLimits{},
                          Line(115200, 0));
    ASSERT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{0, 1}, {40, 1}}));
    recovery.measuredTurnaround(1, 5000);
    ASSERT_TRUE(recovery.replanIfTurnaroundMoved());
    EXPECT_EQ(Spans(recovery.plan().blocks), (std::vector<Span>{{0, 41}}));
}

} // namespace
