/*
 * Turns a device map's windows and longest block into limits for read planning, then gathers them
 * per station, with each station's own gap rules laid on top.
 */
#include "loop/planning/station_limits.h"

#include "device_map.h"

#include <QtCore/QSet>

using namespace orvex::planner;

StationLimits ModbusLimitsOfMap(const DeviceMap &map, int maxBlock)
{
    StationLimits limits;
    const int largest = map.largestBlockLength();
    // A map length of 0 or less sets no limit; otherwise the smaller wins: maxBlock 120 and a
    // map's 50 give 50.
    limits.blockLimit = largest > 0 ? qMin(maxBlock, int(largest)) : maxBlock;
    for (qint32 area = 0; area < orvex::AreaCount; ++area) {
        for (const MapWindow &w : map.windows(area)) {
            // A window that starts at 0 needs no cut, as no address lies before it.
            if (w.first > 0)
                limits.cuts.append(CutPoint{area, w.first});
        }
    }
    return limits;
}

StationLimits ModbusLimitsOfStation(int station, int maxBlock)
{
    Q_UNUSED(station) // every station speaks the driver's own map until maps are chosen per station
    static const DeviceMap native = DeviceMap::native();
    return ModbusLimitsOfMap(native, maxBlock);
}

PlanLimits PlanLimitsFor(const QList<PlannedVariable> &variables, int maxBlock, const StationRules &rules)
{
    PlanLimits limits;
    limits.defaults = ModbusLimitsOfStation(FirstStation, maxBlock);
    QSet<int> stations;
    for (const PlannedVariable &v : variables)
        stations.insert(v.station);
    for (int station : stations) {
        StationLimits s = ModbusLimitsOfStation(station, maxBlock);
        // A station without an entry gets default-constructed rules.
        const StationReadRules r = rules.value(station);
        s.maxGap = r.maxGap;
        s.noGaps = r.noGaps;
        limits.stations.insert(station, s);
    }
    return limits;
}
