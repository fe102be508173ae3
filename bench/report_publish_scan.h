// Rows of a publisher's CPU per scan of 100 000 variables, from a benchmark
// that runs with none, 1 % and all of the values changed (changed_percent
// 0, 1 and 100): what a scan that changed nothing costs per variable, and
// what each changed value adds.
#ifndef ORVEX_BENCH_REPORT_PUBLISH_SCAN_H
#define ORVEX_BENCH_REPORT_PUBLISH_SCAN_H

#include "report.h"

#include <string>
#include <vector>

namespace orvexbench {

struct PublishScanRows {
    std::string benchmark; // its name, before "/changed_percent:"
    std::string lead;      // the rows' measurement begins with it
    std::string each;      // what a changed value goes out as: "message", "metric"
};

void AddPublishScanRows(Report &report, const std::vector<BenchmarkFigure> &figures,
                        const PublishScanRows &rows);

} // namespace orvexbench

#endif // ORVEX_BENCH_REPORT_PUBLISH_SCAN_H
