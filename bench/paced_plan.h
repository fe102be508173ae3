// The wire-time planner's plan of a plant run for real: the blocks declared
// to the driver with AddListReadVar, and the host tool's exchange loop
// polling them from the simulated PLC on its paced line (sim/paced_line.h),
// which keeps the wire's character, silence and turnaround times.
#ifndef ORVEX_BENCH_PACED_PLAN_H
#define ORVEX_BENCH_PACED_PLAN_H

#include "plant_lists.h"

#include <string>

namespace orvexbench {

struct PacedPlanRun {
    int requests = 0;
    // The fastest scan's wall time: the line's own time with the least of
    // what other processes on the machine add by delaying the two ends' wake-ups.
    double scanSeconds = 0;
    double medianSeconds = 0;
    double computedSeconds = 0; // the planner's own price of the plan
    std::string error;
};

PacedPlanRun RunPlanOnPacedLine(const Plant &plant, int baud, int scans);

} // namespace orvexbench

#endif // ORVEX_BENCH_PACED_PLAN_H
