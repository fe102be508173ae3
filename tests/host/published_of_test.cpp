// What MQTT and the log publish of a variable or a station is what the
// --json line and the web view show of it: the same quality and state for
// every case the loop can give, a refused read and a value never read
// among them.
#include "app/published_of.h"
#include "loop/snapshot_builder.h"
#include "model/snapshot.h"

#include <gtest/gtest.h>

namespace {

struct ReadCase {
    const char *name;
    bool everRead;
    bool ok;
    bool refused;
    bool stationOffline;
    const char *quality;
};

class PublishedQuality : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PublishedQuality, IsTheQualityTheSnapshotShows)
{
    const ReadCase &c = GetParam();
    Variable variable;
    variable.name = QStringLiteral("level");
    variable.addressText = QStringLiteral("0");
    VariableState state;
    state.everRead = c.everRead;
    state.ok = c.ok;
    state.refused = c.refused;
    state.status = QStringLiteral("exception 2");
    state.bytes = QByteArray(2, '\0');
    orvex::Snapshot snapshot;
    const orvex::VariableSnapshot v =
        VariableSnapshotOf(variable, state, SnapshotTimes(), c.stationOffline);
    snapshot.variables.append(v);
    const QString shown = VariableJson(snapshot, v)[QLatin1String("quality")].toString();
    EXPECT_EQ(shown, QLatin1String(c.quality));
    EXPECT_EQ(PublishedValueOf(snapshot, v).quality, shown);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, PublishedQuality,
    ::testing::Values(ReadCase{"NeverRead", false, false, false, false, "bad"},
                      ReadCase{"NeverReadOffline", false, false, false, true, "bad"},
                      ReadCase{"Good", true, true, false, false, "good"},
                      ReadCase{"LastReadFailed", true, false, false, false, "stale"},
                      ReadCase{"StationOffline", true, true, false, true, "stale"},
                      ReadCase{"RefusedAfterAGoodRead", true, false, true, false, "bad"}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(PublishedStation, IsTheStateTheSnapshotShows)
{
    for (const orvex::StationState state :
         {orvex::StationState::Unknown, orvex::StationState::Online,
          orvex::StationState::Offline}) {
        orvex::StationHealth h;
        h.station = 3;
        h.state = state;
        const QString shown = StationJson(h)[QLatin1String("state")].toString();
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(PublishedStationOf(h).state, shown);
    }
}

} // namespace
