// The wall-clock times a snapshot gives: one instant keeps one wall time in
// every snapshot that shows it, whenever the snapshot is taken, and no
// instant is placed after the snapshot's own clock.
#include "loop/snapshot_builder.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 Ms = MicrosecondsPerMs;
constexpr qint64 StartWallMs = 1'700'000'000'000;

SnapshotTimes TimesAt(qint64 startUs, qint64 nowUs)
{
    SnapshotTimes t;
    t.startUs = startUs;
    t.nowUs = nowUs;
    t.wallAtStartMs = StartWallMs;
    return t;
}

Variable OneWord()
{
    Variable v;
    v.name = QStringLiteral("level");
    v.addressText = QStringLiteral("0");
    return v;
}

VariableState ReadAtUs(qint64 us)
{
    VariableState s;
    s.everRead = true;
    s.ok = true;
    s.lastGoodUs = us;
    s.status = QStringLiteral("good");
    s.bytes = QByteArray(2, '\0');
    return s;
}

struct ReadCase {
    const char *name;
    qint64 startUs;
    qint64 readUs;
    qint64 expectedMsAfterStart; // the read's place on the wall clock
};

class LastGoodWallTime : public ::testing::TestWithParam<ReadCase> {};

// The fractions of a millisecond in the start, the read and the snapshot
// differ, so truncating twice would move the read by one millisecond
// between the snapshots below.
TEST_P(LastGoodWallTime, StaysTheSameInEverySnapshotAfterTheRead)
{
    const ReadCase &c = GetParam();
    const Variable v = OneWord();
    const VariableState s = ReadAtUs(c.readUs);
    for (qint64 laterUs : {qint64(0), qint64(1), Ms - 1, Ms, Ms + 1, 2 * Ms - 1, 1000 * Ms + 999}) {
        SCOPED_TRACE(laterUs);
        const SnapshotTimes t = TimesAt(c.startUs, c.readUs + laterUs);
        const orvex::VariableSnapshot o = VariableSnapshotOf(v, s, t);
        EXPECT_EQ(o.lastGoodWallMs, StartWallMs + c.expectedMsAfterStart);
        EXPECT_LE(o.lastGoodWallMs, WallMsAt(t, t.nowUs));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LastGoodWallTime,
    ::testing::Values(ReadCase{"AtTheStart", 5'000'300, 5'000'300, 0},
                      ReadCase{"HalfAMillisecondIn", 5'000'300, 5'000'800, 0},
                      ReadCase{"JustBeforeTheSecondMs", 5'000'300, 5'001'299, 0},
                      ReadCase{"OnTheSecondMs", 5'000'300, 5'001'300, 1},
                      ReadCase{"ASecondIn", 5'000'300, 6'000'301, 1000}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// An instant before the start (a station off scan since before this run's
// clock began) is placed before the start's wall time, in order.
TEST(WallTime, InstantsBeforeTheStartStayInOrder)
{
    const SnapshotTimes t = TimesAt(10 * Ms, 20 * Ms);
    EXPECT_EQ(WallMsAt(t, 10 * Ms - 1), StartWallMs - 1);
    EXPECT_EQ(WallMsAt(t, 10 * Ms - Ms), StartWallMs - 1);
    EXPECT_EQ(WallMsAt(t, 10 * Ms - Ms - 1), StartWallMs - 2);
    EXPECT_EQ(WallMsAt(t, 10 * Ms), StartWallMs);
}

// The snapshot's own clock comes from the same anchor.
TEST(WallTime, TheSnapshotClockIsItsNowOnTheSameAnchor)
{
    const SnapshotTimes t = TimesAt(3 * Ms + 700, 3 * Ms + 700 + 2 * Ms + 299);
    const orvex::Snapshot snap = TakeSnapshot({}, {}, Stats(), t);
    EXPECT_EQ(snap.wallClockMs, StartWallMs + 2);
}

} // namespace
