// The driver's blocks under the stations' device maps.
//
// The driver merges the variables of a station and area into blocks by
// address alone, gaps included, up to the maximum block length; it knows
// nothing of a device's tables. Two variables each inside one window of a
// map (holding register 32767 and input register 0 as words 32767 and 32768
// of the generic map, say) may so end up in one request that no function
// reaches. Such a list is refused when it is declared, before anything is
// sent, naming the variables the block joins.
#ifndef ORVEX_HOST_PLANNING_MAP_BLOCKS_H
#define ORVEX_HOST_PLANNING_MAP_BLOCKS_H

#include "domain/map/map_json.h"
#include "planning/driver_plan.h"

// Runs the driver's list once on a dry line (as --plan does) and checks each
// block with its station's map; false with the reason for the first block
// the map cannot carry (smaller blocks may pass). The caller declares the
// list again afterwards.
bool CheckBlocksUnderMaps(const DriverApi &api, const QList<Variable> &variables,
                          const PlanSettings &settings, const StationMaps &maps, QString *error);

// The units a block's request covers: words, or the bits of its bytes.
qint64 BlockUnits(const FrameFacts &facts);

// "holding 40011 (hr 10), function 3 at 10 for 4": where a block of the
// driver lands on the device under map; empty where the map does not reach it.
QString DeviceTargetText(const DeviceMap &map, const FrameFacts &facts);

#endif // ORVEX_HOST_PLANNING_MAP_BLOCKS_H
