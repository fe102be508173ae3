/*
 * Builds the planner's limits for each station from its device map, the user's block limit and the
 * gap rules. PlanLimitsFor goes through the distinct stations, and ModbusLimitsOfStation picks the
 * map that ModbusLimitsOfMap evaluates.
 */
#include "planning/station_limits.h"

#include "domain/map/device_map.h"
#include "domain/map/map_json.h"

#include <QtCore/QSet>

using namespace orvex::planner;

StationLimits ModbusLimitsOfMap(const DeviceMap &map, int maxBlock)
{
    StationLimits limits;
    const int largest = map.largestBlockLength();
    // The smaller limit wins: with maxBlock 100, a map length of 50 gives 50, while 0 sets no
    // limit and leaves 100.
    limits.blockLimit = largest > 0 ? qMin(maxBlock, int(largest)) : maxBlock;
    for (qint32 area = 0; area < orvex::AreaCount; ++area) {
        // Both ends: a hole between two windows is no more readable than
        // the boundary of adjacent ones.
        for (const MapWindow &w : map.windows(area)) {
            // Nothing lies before index 0, so no cut is needed there. A window from 10 to 19 gives
            // cuts at 10 and 20.
            if (w.first > 0)
                limits.cuts.append(CutPoint{area, w.first});
            limits.cuts.append(CutPoint{area, w.last + 1});
        }
    }
    return limits;
}

StationLimits ModbusLimitsOfStation(const StationMaps &maps, int station, int maxBlock)
{
    return ModbusLimitsOfMap(maps.forStation(station), maxBlock);
}

PlanLimits PlanLimitsFor(const QList<PlannedVariable> &variables, int maxBlock,
                         const StationRules &rules, const StationMaps &maps)
{
    PlanLimits limits;
    limits.defaults = ModbusLimitsOfStation(maps, FirstStation, maxBlock);
    QSet<int> stations;
    for (const PlannedVariable &v : variables)
        stations.insert(v.station);
    for (int station : stations) {
        StationLimits s = ModbusLimitsOfStation(maps, station, maxBlock);
        const StationReadRules r = rules.value(station);
        s.maxGap = r.maxGap;
        s.noGaps = r.noGaps;
        limits.stations.insert(station, s);
    }
    return limits;
}
