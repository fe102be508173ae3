// Errored benchmarks in the table: a run stopped by SkipWithError reports
// zero times, which would read as an impossibly good figure; it is shown as
// a failed row with its message instead.
#include "report.h"

#include <algorithm>

namespace orvexbench {

namespace {

constexpr const char *ErroredRatio = "error";

bool Shown(const Report &report, const std::string &name)
{
    return std::find(report.erroredShown.begin(), report.erroredShown.end(), name) !=
           report.erroredShown.end();
}

} // namespace

bool ShowErrored(Report &report, const std::string &measurement, const std::string &target,
                 const BenchmarkFigure &f)
{
    if (!f.failed())
        return false;
    report.rows.push_back(ReportRow{measurement, ErroredRatio,
                                    target.empty() ? std::string("runs") : target, false,
                                    f.name + " errored: " + f.error, ""});
    report.erroredShown.push_back(f.name);
    return true;
}

void AddErroredRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    for (const BenchmarkFigure &f : figures) {
        if (f.failed() && !Shown(report, f.name))
            ShowErrored(report, f.name, "runs", f);
    }
}

int FailedRows(const Report &report)
{
    return int(std::count_if(report.rows.begin(), report.rows.end(),
                             [](const ReportRow &row) { return !row.met; }));
}

} // namespace orvexbench
