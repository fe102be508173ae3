#include "app/published_of.h"

#include "model/snapshot.h"

#include <iterator>

namespace {

const char *const StationStateNames[] = {"unknown", "online", "offline"}; // by orvex::StationState

} // namespace

// A variable no good read has covered yet has nothing to stand on: bad.
// After that, the last read decides: sound is good, anything else leaves the
// last good value standing, stale.
QString QualityName(const orvex::VariableSnapshot &v)
{
    return QLatin1String(!v.everRead                         ? "bad"
                         : v.quality == orvex::Quality::Good ? "good"
                                                             : "stale");
}

QString StationStateName(const orvex::StationHealth &s)
{
    const int state = int(s.state);
    return QLatin1String(state >= 0 && state < int(std::size(StationStateNames))
                             ? StationStateNames[state]
                             : "unknown");
}

PublishedValue PublishedValueOf(const orvex::Snapshot &s, const orvex::VariableSnapshot &v)
{
    PublishedValue p;
    p.station = v.station;
    p.name = v.name;
    p.value = VariableJson(s, v).value(QLatin1String("value"));
    p.quality = QualityName(v);
    if (v.everRead)
        p.time = QDateTime::fromMSecsSinceEpoch(v.lastGoodWallMs).toUTC();
    p.device = DevicePlaceJson(v.device);
    return p;
}

PublishedStation PublishedStationOf(const orvex::StationHealth &h)
{
    return PublishedStation{h.station, StationStateName(h)};
}
