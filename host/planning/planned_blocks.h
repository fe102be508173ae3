// The host's variables as the wire-time planner sees them, and the planner's
// blocks declared to the driver as its cyclic read list.
#ifndef ORVEX_HOST_PLANNING_PLANNED_BLOCKS_H
#define ORVEX_HOST_PLANNING_PLANNED_BLOCKS_H

#include "loop/driver_api.h"
#include "loop/exchange_loop.h"
#include "model/variables_file.h"
#include "planning/planner/plan_types.h"

// In single-station mode every request goes to the default station, whatever
// a variable names, so the planner plans them all for that station. Write-only
// variables are left out: nothing is read for them.
QList<orvex::planner::PlannedVariable> ToPlannedVariables(const QList<Variable> &variables,
                                                          bool multiStation, int defaultStation);

// A block in the driver's request form, as AddListReadVar takes it: the
// station it goes to, the bit index on a byte boundary and the count in
// bytes (bit areas), or the word index and count (words). Its replies land
// where the variables are read: in the image, or in the station's cells in
// multi-station mode, by the item's station.
VarItem BlockItem(const orvex::planner::Block &block,
                  const QList<orvex::planner::PlannedVariable> &variables, const ComInfo &info);

// Replaces the cyclic read list with the blocks; returns how many it holds.
int DeclareBlocks(const DriverApi &api, const ComInfo &info,
                  const QList<orvex::planner::Block> &blocks,
                  const QList<orvex::planner::PlannedVariable> &variables);

// The key of a request, to know a block again in an exchange.
quint64 RequestKey(int station, int area, int address, int count);
inline quint64 RequestKey(const FrameFacts &f)
{
    return RequestKey(f.station, f.area, f.address, f.count);
}
inline quint64 RequestKey(const orvex::planner::Block &b)
{
    return RequestKey(b.station, b.area, b.address, b.count);
}

#endif // ORVEX_HOST_PLANNING_PLANNED_BLOCKS_H
