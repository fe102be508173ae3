// What each station allows one read: the Modbus limits of the device map its
// requests go through, the block limit the user gave, and the gaps the
// variables file allows it to bridge.
#ifndef ORVEX_HOST_PLANNING_STATION_LIMITS_H
#define ORVEX_HOST_PLANNING_STATION_LIMITS_H

#include "domain/map/map_json.h"
#include "model/station_rules.h"
#include "planning/planner/plan_types.h"

// The Modbus limits of the station's map: the largest block no request may
// pass under it, and its windows' first indexes as places no read crosses.
// The one function that knows which map a station's requests go through.
orvex::planner::StationLimits ModbusLimitsOfStation(const StationMaps &maps, int station,
                                                    int maxBlock);

// The same for one map.
orvex::planner::StationLimits ModbusLimitsOfMap(const DeviceMap &map, int maxBlock);

// The limits of every station the variables name, under its map, with its
// gap rules.
orvex::planner::PlanLimits PlanLimitsFor(const QList<orvex::planner::PlannedVariable> &variables,
                                         int maxBlock, const StationRules &rules,
                                         const StationMaps &maps = StationMaps());

#endif // ORVEX_HOST_PLANNING_STATION_LIMITS_H
