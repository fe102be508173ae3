#include "report_publish_scan.h"

namespace orvexbench {

namespace {

constexpr double Variables = 100000;
constexpr double Changed1Percent = 1000;
constexpr double NsPerSecond = 1e9;
constexpr double UsPerSecond = 1e6;
// A scan that changed nothing: a few comparisons per variable (20 ms at a
// scan a second is 2 % of a core).
constexpr double UnchangedNsTarget = 200;
// Each changed value that goes out: made, handed to the network and taken.
constexpr double ChangedUsTarget = 20;

std::string Scan(const PublishScanRows &rows, int percent)
{
    return rows.benchmark + "/changed_percent:" + std::to_string(percent) + "/manual_time";
}

} // namespace

void AddPublishScanRows(Report &report, const std::vector<BenchmarkFigure> &figures,
                        const PublishScanRows &rows)
{
    const BenchmarkFigure *none = FindBenchmark(figures, Scan(rows, 0));
    const BenchmarkFigure *some = FindBenchmark(figures, Scan(rows, 1));
    const BenchmarkFigure *all = FindBenchmark(figures, Scan(rows, 100));
    const std::string unchanged = rows.lead + "CPU per variable of a scan that changed nothing";
    if (none && !ShowErrored(report, unchanged, "<= 200 ns", *none)) {
        const double ns = none->realSeconds / Variables * NsPerSecond;
        report.rows.push_back(ReportRow{unchanged, FormatNumber(ns, 0) + " ns", "<= 200 ns",
                                        ns <= UnchangedNsTarget,
                                        FormatDuration(none->realSeconds) + " a scan", ""});
    }
    const std::string perChanged = rows.lead + "CPU per " + rows.each + " of a scan with ";
    if (none && some && !none->failed() &&
        !ShowErrored(report, perChanged + "1 % changed", "<= 20 us", *some)) {
        // A scan with 1 % changed may cost no more than one with none on a
        // busy machine: the difference is then noise (even below zero), and
        // the whole scan per changed value bounds the cost from above.
        const double beyond = some->realSeconds - none->realSeconds;
        const bool measurable = beyond > 0;
        const double us = (measurable ? beyond : some->realSeconds) / Changed1Percent * UsPerSecond;
        report.rows.push_back(ReportRow{
            perChanged + "1 % changed", FormatNumber(us, 1) + " us", "<= 20 us",
            us <= ChangedUsTarget, FormatDuration(some->realSeconds) + " a scan",
            measurable
                ? "beyond the scan that changed nothing"
                : "the whole scan per value: it cost no more than one that changed nothing"});
    }
    if (all && !ShowErrored(report, perChanged + "all changed", "<= 20 us", *all)) {
        const double us = all->realSeconds / Variables * UsPerSecond;
        report.rows.push_back(ReportRow{perChanged + "all changed", FormatNumber(us, 1) + " us",
                                        "<= 20 us", us <= ChangedUsTarget,
                                        FormatDuration(all->realSeconds) + " a scan", ""});
    }
}

} // namespace orvexbench
