#include "app/published_of.h"

#include "model/snapshot.h"

// The publishers say what the snapshot says: its quality and station state
// are decided once, on the loop thread, and named by the model's one table.

PublishedValue PublishedValueOf(const orvex::Snapshot &s, const orvex::VariableSnapshot &v)
{
    Q_UNUSED(s) // the value and quality are the variable's own
    PublishedValue p;
    p.station = v.station;
    p.name = v.name;
    p.value = VariableValueJson(v);
    p.quality = QualityName(v.quality);
    p.unit = v.unit;
    if (v.everRead)
        p.time = QDateTime::fromMSecsSinceEpoch(v.lastGoodWallMs).toUTC();
    p.device = DevicePlaceJson(v.device);
    return p;
}

PublishedStation PublishedStationOf(const orvex::StationHealth &h)
{
    return PublishedStation{h.station, StationStateName(h.state)};
}
