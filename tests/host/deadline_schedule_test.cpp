// The deadline schedule on a fake clock: a wire that takes each block's time
// and idles in steps of a tenth of a millisecond when nothing is due.
#include "loop/deadline_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr qint64 Ms = 1000;
constexpr qint64 IdleStepUs = 100;
constexpr qint64 StartUs = 5 * Ms;

struct WireRun {
    QList<QList<qint64>> achievedUs; // per class, one per round after the first
    QList<ClassProgress> progress;
};

// Reads whatever the schedule picks until untilUs; extraUs[c] is added to
// every exchange of class c beyond its planned time (a station slower than
// planned).
WireRun Simulate(const QList<ClassTiming> &classes, qint64 untilUs, QList<qint64> extraUs = {})
{
    DeadlineSchedule s(classes, StartUs);
    WireRun run;
    for (int c = 0; c < classes.size(); ++c)
        run.achievedUs.append(QList<qint64>());
    for (qint64 now = StartUs; now < untilUs;) {
        const BlockPick pick = s.next(now);
        if (!pick.valid()) {
            now += IdleStepUs;
            continue;
        }
        now += classes[pick.cls].blockUs[pick.block] + extraUs.value(pick.cls);
        if (s.concluded(pick, now) && s.progress(pick.cls).lastAchievedUs > 0)
            run.achievedUs[pick.cls].append(s.progress(pick.cls).lastAchievedUs);
    }
    for (int c = 0; c < classes.size(); ++c)
        run.progress.append(s.progress(c));
    return run;
}

double Quantile(QList<qint64> values, double q)
{
    std::sort(values.begin(), values.end());
    return double(values[qMin(int(values.size()) - 1, int(q * double(values.size())))]);
}

ClassTiming Blocks(qint64 periodMs, int blocks, qint64 blockUs)
{
    ClassTiming t{periodMs * Ms, {}};
    for (int b = 0; b < blocks; ++b)
        t.blockUs.append(blockUs);
    return t;
}

struct PeriodCase {
    const char *name;
    QList<ClassTiming> classes;
    qint64 runMs;
};

class Periods : public ::testing::TestWithParam<PeriodCase> {};

// Within capacity every class keeps its period, median and worst alike,
// and no round ends after its deadline.
TEST_P(Periods, AreKeptWithinCapacity)
{
    const PeriodCase &c = GetParam();
    const WireRun run = Simulate(c.classes, StartUs + c.runMs * Ms);
    for (int i = 0; i < c.classes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(run.achievedUs[i].size(), 2);
        const double period = double(c.classes[i].periodUs);
        EXPECT_NEAR(Quantile(run.achievedUs[i], 0.5) / period, 1.0, 0.05);
        EXPECT_LE(Quantile(run.achievedUs[i], 1.0) / period, 1.05);
        EXPECT_EQ(run.progress[i].late, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Periods,
    ::testing::Values(
        // 100 ms / 1 s / 10 s at 70 %: 40 % + 20 % + 10 %.
        PeriodCase{"three_classes_at_70_percent",
                   {Blocks(100, 4, 10 * Ms), Blocks(1000, 8, 25 * Ms), Blocks(10000, 20, 50 * Ms)},
                   30000},
        // A slow block as long as half the fast period: held back until the
        // fast round is over, it never makes the fast class late.
        PeriodCase{"long_slow_block_is_held_back",
                   {Blocks(100, 1, 20 * Ms), Blocks(1000, 1, 50 * Ms)},
                   10000},
        PeriodCase{"one_class", {Blocks(250, 3, 30 * Ms)}, 5000},
        // Every slower block fits the gap the fast class leaves, barely.
        PeriodCase{"short_fast_period",
                   {Blocks(50, 1, 15 * Ms), Blocks(200, 2, 30 * Ms), Blocks(1000, 1, 30 * Ms)},
                   20000}),
    [](const auto &info) { return std::string(info.param.name); });

// Without holding back, the long block would be on the wire when the fast
// class is released: the fast class is never made to wait for it.
TEST(DeadlineSchedule, HoldsBackABlockThatWouldDelayAClassDueEarlier)
{
    DeadlineSchedule s({Blocks(100, 1, 20 * Ms), Blocks(1000, 1, 50 * Ms)}, StartUs);
    qint64 now = StartUs;
    BlockPick first = s.next(now);
    ASSERT_EQ(first, (BlockPick{0, 0}));
    now += 20 * Ms;
    s.concluded(first, now);
    // 20 ms in: the slow block (50 ms) would end at 70 ms, before the fast
    // release at 100 ms: it goes.
    ASSERT_EQ(s.next(now), (BlockPick{1, 0}));
    // At 60 ms it would end at 110 ms, past the release: it waits.
    EXPECT_FALSE(s.next(StartUs + 60 * Ms).valid());
}

// A class without a period takes what the others leave, and is never held
// back: it is not starved, and the class with a period keeps its own.
TEST(DeadlineSchedule, AClassWithoutAPeriodRunsInTheTimeLeftOver)
{
    const QList<ClassTiming> classes{Blocks(100, 2, 20 * Ms), ClassTiming{0, {30 * Ms, 30 * Ms}}};
    const WireRun run = Simulate(classes, StartUs + 10000 * Ms);
    // 40 % taken by the fast class: the free one gets 60 ms in every 100,
    // one round of 60 ms each period or so.
    EXPECT_GT(run.progress[1].rounds, 50);
    EXPECT_LT(run.progress[1].rounds, 200);
    // A free block just begun may keep the fast class waiting 30 ms, within
    // its period still.
    EXPECT_EQ(run.progress[0].late, 0);
    EXPECT_NEAR(Quantile(run.achievedUs[0], 0.5) / double(100 * Ms), 1.0, 0.05);
}

// A round that cannot fit its period ends late; the next is released at
// its end, not in a burst to catch up.
TEST(DeadlineSchedule, ALateRoundDoesNotMakeTheNextHurry)
{
    const WireRun run = Simulate({Blocks(100, 1, 20 * Ms)}, StartUs + 3000 * Ms, {130 * Ms});
    ASSERT_GT(run.achievedUs[0].size(), 5);
    for (qint64 achieved : run.achievedUs[0])
        EXPECT_EQ(achieved, 150 * Ms); // one exchange per round, back to back
    EXPECT_EQ(run.progress[0].late, run.progress[0].rounds);
}

// A new round's blocks (a plan mended after a refusal) are read from the
// next round on; a pick that is not the one due is not taken as read.
TEST(DeadlineSchedule, NewRoundsAndStrayConclusions)
{
    DeadlineSchedule s({Blocks(100, 2, 10 * Ms)}, StartUs);
    EXPECT_FALSE(s.concluded(BlockPick{0, 1}, StartUs)); // block 0 is due first
    EXPECT_FALSE(s.concluded(BlockPick{3, 0}, StartUs));
    ASSERT_FALSE(s.concluded(BlockPick{0, 0}, StartUs + 10 * Ms));
    ASSERT_TRUE(s.concluded(BlockPick{0, 1}, StartUs + 20 * Ms));
    s.setRound(0, {10 * Ms, 10 * Ms, 10 * Ms});
    EXPECT_FALSE(s.next(StartUs + 50 * Ms).valid()); // released again at 100 ms
    qint64 now = StartUs + 100 * Ms;
    for (int block = 0; block < 3; ++block) {
        const BlockPick pick = s.next(now);
        ASSERT_EQ(pick, (BlockPick{0, block}));
        now += 10 * Ms;
        EXPECT_EQ(s.concluded(pick, now), block == 2);
    }
    EXPECT_EQ(s.progress(0).rounds, 2);
    EXPECT_EQ(s.progress(0).lastAchievedUs, 110 * Ms);
}

} // namespace
