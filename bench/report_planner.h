// Rows of the wire-time planner: its scan wire time against the bench's own
// least-wire-time optimiser, its planning time, and its plans' real scan
// time on the paced line against their computed wire time.
#ifndef ORVEX_BENCH_REPORT_PLANNER_H
#define ORVEX_BENCH_REPORT_PLANNER_H

#include "report.h"

namespace orvexbench {

void AddPlannerRows(Report &report, const std::vector<PlantScan> &scans,
                    const std::vector<BenchmarkFigure> &figures);

} // namespace orvexbench

#endif // ORVEX_BENCH_REPORT_PLANNER_H
