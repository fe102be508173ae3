// The bench's plants as the wire-time planner sees them, and a plan's
// exchanges in the bench's own terms, so the planner's scan is priced by the
// bench's wire time, not by the planner's.
#ifndef ORVEX_BENCH_PLANNER_SCAN_H
#define ORVEX_BENCH_PLANNER_SCAN_H

#include "plant_lists.h"
#include "scan_efficiency.h"

#include "host/planning/planner/plan_types.h"

namespace orvexbench {

QList<orvex::planner::PlannedVariable> FromPlant(const Plant &plant);
orvexbench::ScanFigures AsScan(const orvex::planner::Plan &plan);
// Every station alike: the block limit, and Modbus's read limits.
orvex::planner::PlanLimits PlannerLimits(int maxBlockLength);

} // namespace orvexbench

#endif // ORVEX_BENCH_PLANNER_SCAN_H
