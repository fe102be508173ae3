// The station-health policy on a fake clock: when a station goes off scan,
// which frames reach the wire while it is off, the probe once per period
// with its doubling and ceiling, the way back on the first reply, and a lost
// line taking every station with it.
#include "loop/station_health.h"
#include "scripted_line.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 Ms = MicrosecondsPerMs;
constexpr int Retry = 0;
constexpr int Good = 1;
constexpr int GivenUpNothingReceived = 41;

class Health : public ::testing::Test {
protected:
    DemotionSettings settings() const
    {
        DemotionSettings s;
        s.demoteAfter = 2;
        s.demoteForUs = 1000 * Ms;
        s.demoteMaxUs = 3000 * Ms;
        return s;
    }
    // One turn of the loop for station: the gate's answer, then the outcome
    // the driver gave (a skipped frame always hears "nothing received").
    bool turn(StationHealthPolicy &p, int station, ReplyKind kind, int resultCode)
    {
        ExchangeRecord r;
        r.frame.station = station;
        const bool admitted = p.admit(r.frame);
        r.skipped = !admitted;
        r.kind = admitted ? kind : ReplyKind::Timeout;
        r.resultCode = admitted ? resultCode : GivenUpNothingReceived;
        p.record(r);
        return admitted;
    }
    orvex::StationState state(const StationHealthPolicy &p, int station) const
    {
        const StationStanding *s = p.standing(station);
        return s ? s->state : orvex::StationState::Unknown;
    }
    FakeClock clock;
};

TEST_F(Health, ADeadStationGoesOffScanAfterItsGiveUpsAndOnlyProbesReachTheWire)
{
    StationHealthPolicy p(clock, settings());
    EXPECT_TRUE(turn(p, 3, ReplyKind::Timeout, GivenUpNothingReceived));
    EXPECT_EQ(state(p, 3), orvex::StationState::Unknown) << "one give-up is not enough to demote";
    clock.now += 10 * Ms;
    EXPECT_TRUE(turn(p, 3, ReplyKind::Timeout, GivenUpNothingReceived));
    EXPECT_EQ(state(p, 3), orvex::StationState::Offline);
    const qint64 demotedAt = clock.now;
    EXPECT_EQ(p.standing(3)->nextProbeUs, demotedAt + 1000 * Ms);

    // Off scan: frames are answered without the wire until the period ends.
    int onWire = 0;
    for (int k = 0; k < 5; ++k) {
        clock.now += 100 * Ms;
        onWire += turn(p, 3, ReplyKind::Timeout, GivenUpNothingReceived) ? 1 : 0;
    }
    EXPECT_EQ(onWire, 0);
    // Other stations are not touched.
    EXPECT_TRUE(turn(p, 1, ReplyKind::Good, Good));

    // The probes, each one real request per period, the period doubling to the ceiling.
    const qint64 periods[] = {2000 * Ms, 3000 * Ms, 3000 * Ms};
    clock.now = demotedAt + 1000 * Ms;
    for (const qint64 next : periods) {
        EXPECT_TRUE(turn(p, 3, ReplyKind::Timeout, Retry)) << "the probe";
        EXPECT_FALSE(turn(p, 3, ReplyKind::Timeout, GivenUpNothingReceived))
            << "its retry stays off the wire";
        EXPECT_EQ(p.standing(3)->periodUs, next);
        EXPECT_EQ(p.standing(3)->offlineSinceUs, demotedAt)
            << "since it was demoted, probes or not";
        clock.now = p.standing(3)->nextProbeUs;
    }

    // The first reply brings it back, and it is polled as before.
    EXPECT_TRUE(turn(p, 3, ReplyKind::Good, Good));
    EXPECT_EQ(state(p, 3), orvex::StationState::Online);
    EXPECT_TRUE(turn(p, 3, ReplyKind::Timeout, GivenUpNothingReceived))
        << "the count starts afresh";
    EXPECT_TRUE(turn(p, 3, ReplyKind::Timeout, GivenUpNothingReceived));
    EXPECT_FALSE(turn(p, 3, ReplyKind::Timeout, GivenUpNothingReceived))
        << "demoted again after two";
    EXPECT_EQ(p.standing(3)->periodUs, 1000 * Ms) << "the period starts from the first again";
}

TEST_F(Health, WhatKeepsAStationOnScan)
{
    struct Row {
        const char *what;
        ReplyKind kind;
        int resultCode;
    };
    // Between two give-ups, each of these resets the count (a reply of any
    // kind is a live station) or is no give-up at all.
    const Row rows[] = {
        {"a good reply", ReplyKind::Good, Good},
        {"an exception reply", ReplyKind::Exception, GivenUpNothingReceived + 30},
        {"a failure the driver retries", ReplyKind::CrcFailure, Retry},
    };
    for (const Row &r : rows) {
        StationHealthPolicy p(clock, settings());
        turn(p, 5, ReplyKind::Timeout, GivenUpNothingReceived);
        turn(p, 5, r.kind, r.resultCode);
        EXPECT_TRUE(turn(p, 5, ReplyKind::Timeout, GivenUpNothingReceived)) << r.what;
        const bool reset = r.kind != ReplyKind::CrcFailure;
        EXPECT_EQ(turn(p, 5, ReplyKind::Timeout, GivenUpNothingReceived), reset) << r.what;
    }
}

TEST_F(Health, WithoutDemotionEveryFrameGoesOutAndTheStateStillShows)
{
    DemotionSettings s = settings();
    s.enabled = false;
    StationHealthPolicy p(clock, s);
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(turn(p, 2, ReplyKind::Timeout, GivenUpNothingReceived));
    EXPECT_EQ(state(p, 2), orvex::StationState::Offline);
    EXPECT_EQ(p.standing(2)->nextProbeUs, 0) << "no probe planned: polled as usual";
    EXPECT_TRUE(turn(p, 2, ReplyKind::Good, Good));
    EXPECT_EQ(state(p, 2), orvex::StationState::Online);
}

TEST_F(Health, ALostLineTakesEveryStationOffAndTheReopenedLineProbesThemAtOnce)
{
    StationHealthPolicy p(clock, settings());
    turn(p, 1, ReplyKind::Good, Good);
    turn(p, 2, ReplyKind::Good, Good);
    p.lineLost(QStringLiteral("line lost: Input/output error"));
    for (int station : {1, 2}) {
        EXPECT_EQ(state(p, station), orvex::StationState::Offline);
        EXPECT_EQ(p.standing(station)->reason, QStringLiteral("line lost: Input/output error"));
    }
    clock.now += 100 * Ms;
    EXPECT_FALSE(turn(p, 1, ReplyKind::Timeout, GivenUpNothingReceived)) << "still in its period";
    p.lineRestored();
    EXPECT_TRUE(turn(p, 1, ReplyKind::Good, Good));
    EXPECT_TRUE(turn(p, 2, ReplyKind::Good, Good));
    EXPECT_EQ(state(p, 2), orvex::StationState::Online);
}

// After the reopen every station is polled on every frame, retries and all,
// and only what it does afterwards counts toward demotion: neither the
// give-up the line failure brought nor a probe time from the outage.
TEST_F(Health, AfterTheReopenEveryStationIsOnScanWithACleanRecord)
{
    StationHealthPolicy p(clock, settings());
    turn(p, 1, ReplyKind::Good, Good);
    turn(p, 2, ReplyKind::Timeout, GivenUpNothingReceived); // one give-up before the outage
    turn(p, 1, ReplyKind::LineFailure, GivenUpNothingReceived);
    p.lineLost(QStringLiteral("line lost: the peer closed the connection"));
    clock.now += 100 * Ms;
    p.lineRestored();
    for (int station : {1, 2}) {
        EXPECT_EQ(p.standing(station)->nextProbeUs, 0) << station;
        EXPECT_NE(state(p, station), orvex::StationState::Offline) << station;
        EXPECT_TRUE(p.standing(station)->reason.isEmpty()) << station;
        EXPECT_TRUE(turn(p, station, ReplyKind::Timeout, Retry)) << "the first frame " << station;
        EXPECT_TRUE(turn(p, station, ReplyKind::Timeout, Retry)) << "its retry too " << station;
    }
    // One give-up each after the reopen is below the limit of two.
    EXPECT_TRUE(turn(p, 1, ReplyKind::Timeout, GivenUpNothingReceived));
    EXPECT_TRUE(turn(p, 2, ReplyKind::Timeout, GivenUpNothingReceived));
    EXPECT_NE(state(p, 1), orvex::StationState::Offline);
    EXPECT_NE(state(p, 2), orvex::StationState::Offline);
}

// A failed line gives the exchange in flight up, but that is the line's
// doing: it never counts toward the station's demotion.
TEST_F(Health, AGiveUpOfTheLineIsNotTheStations)
{
    StationHealthPolicy p(clock, settings());
    turn(p, 4, ReplyKind::Timeout, GivenUpNothingReceived);
    turn(p, 4, ReplyKind::LineFailure, GivenUpNothingReceived);
    EXPECT_NE(state(p, 4), orvex::StationState::Offline);
}

TEST_F(Health, ABroadcastIsNeverHeldBack)
{
    StationHealthPolicy p(clock, settings());
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(turn(p, 0, ReplyKind::Broadcast, Good));
    EXPECT_EQ(p.standing(0), nullptr);
}

} // namespace
