// Rows of the scan classes on the paced line (scan_classes_bench.cpp): the
// periods each class keeps within capacity, the writes' latency under load,
// and the one stretch every class gets over capacity.
#include "report.h"

namespace orvexbench {

namespace {

// Ratio of achieved to configured period that still passes: at 1.05 a 100ms class may come round
// every 105 ms. The target text "<= 1.05 x" in the rows is written out separately, so a change
// here must be made there too.
constexpr double PeriodTarget = 1.05;
constexpr double StretchTarget = 1.05;
constexpr double WriteTarget = 1.0;
// The write counters are in milliseconds while FormatDuration takes seconds, so each one is scaled
// by this before it is formatted.
constexpr double SecondsPerMs = 1e-3;

// Names the figures are looked up by, run settings included. A lookup that finds nothing leaves
// that benchmark's rows out without an error, so these must follow any change to how the
// benchmarks are registered.
const char WithinRun[] = "BM_ClassesWithinCapacity/iterations:1/repeats:1/manual_time";
const char OverRun[] = "BM_ClassesOverCapacity/iterations:1/repeats:1/manual_time";
const char LoadRun[] = "BM_WriteLatencyUnderLoad/iterations:1/repeats:1/manual_time";

// Each entry serves twice: as text in the row's label and as the ending of the counter names, so
// "1s" reads p95_1s and p50_1s.
const char *const Classes[] = {"100ms", "1s", "10s"};

void AddPeriodRows(Report &report, const BenchmarkFigure &f)
{
    for (const char *every : Classes) {
        const std::string label = std::string("three classes at 70 % on a paced 19 200-baud line, "
                                              "8 stations: achieved / configured period, ") +
                                  every + " (p95; median beside)";
        // An errored run gives one failed row for each class, and its counters are not read.
        if (ShowErrored(report, label, "<= 1.05 x", f))
            continue;
        const double p95 = f.counter(std::string("p95_") + every);
        const double p50 = f.counter(std::string("p50_") + every);
        // The counters are already ratios to the configured period, so they are compared with the
        // target as they are. Both must pass: a p95 of 1.08 fails the row even with a median of
        // 1.00.
        report.rows.push_back(ReportRow{label, FormatRatio(p95), "<= 1.05 x",
                                        p95 <= PeriodTarget && p50 <= PeriodTarget,
                                        "median " + FormatRatio(p50), "configured period"});
    }
}

// Serves two runs; the text in under completes both the label and the raw line, which keeps their
// rows apart.
void AddWriteRow(Report &report, const BenchmarkFigure &f, const std::string &under)
{
    const std::string label =
        "write latency " + under + ": p99 / (longest exchange + one write exchange)";
    if (ShowErrored(report, label, "<= 1 x", f))
        return;
    const double bound = f.counter("write_bound_ms");
    const double p99 = f.counter("write_p99_ms");
    // Without a bound the ratio falls back to 0, which alone would pass, so the row also asks for
    // bound > 0. With a bound of 40 ms and a p99 of 30 ms the ratio is 0.75 and the target is met.
    const double ratio = bound > 0 ? p99 / bound : 0;
    report.rows.push_back(
        ReportRow{label, FormatRatio(ratio), "<= 1 x", bound > 0 && ratio <= WriteTarget,
                  "p50 " + FormatDuration(f.counter("write_p50_ms") * SecondsPerMs) + ", p99 " +
                      FormatDuration(p99 * SecondsPerMs) + ", max " +
                      FormatDuration(f.counter("write_max_ms") * SecondsPerMs),
                  "bound " + FormatDuration(bound * SecondsPerMs)});
    report.raw.push_back("writes " + under + ": " + FormatNumber(f.counter("writes"), 0) +
                         " writes, p50 " + FormatNumber(f.counter("write_p50_ms"), 2) +
                         " ms, p99 " + FormatNumber(p99, 2) + " ms, max " +
                         FormatNumber(f.counter("write_max_ms"), 2) + " ms");
}

void AddStretchRow(Report &report, const BenchmarkFigure &f)
{
    const std::string label = "140 % over capacity: each class's stretch / the stretch of the "
                              "run, worst of three (none starved)";
    if (ShowErrored(report, label, "<= 1.05 x", f))
        return;
    const double worst = f.counter("worst_vs_planned");
    // Starvation fails the row on its own, however good the worst ratio is.
    const bool starved = f.counter("starved") > 0;
    report.rows.push_back(ReportRow{label, FormatRatio(worst), "<= 1.05 x",
                                    worst <= StretchTarget && !starved,
                                    "stretch " + FormatNumber(f.counter("stretch"), 2),
                                    starved ? "a class starved" : "none starved"});
    // This run has its own three classes, 50ms, 500ms and 5s, so the counter names are spelled out
    // here and not built from Classes.
    report.raw.push_back("over capacity: load " + FormatNumber(f.counter("utilisation"), 2) +
                         " of the line at measured turnarounds, stretch " +
                         FormatNumber(f.counter("stretch"), 3) + "; classes got 50ms " +
                         FormatNumber(f.counter("stretch_50ms"), 3) + ", 500ms " +
                         FormatNumber(f.counter("stretch_500ms"), 3) + ", 5s " +
                         FormatNumber(f.counter("stretch_5s"), 3));
}

} // namespace

void AddClassRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    const BenchmarkFigure *within = FindBenchmark(figures, WithinRun);
    const BenchmarkFigure *over = FindBenchmark(figures, OverRun);
    const BenchmarkFigure *load = FindBenchmark(figures, LoadRun);
    // Returns before the heading is added, so a report without these benchmarks has no empty
    // section.
    if (!within && !over && !load)
        return;
    report.raw.push_back("## Scan classes on the paced line (19 200 baud, 8 stations)");
    if (within) {
        AddPeriodRows(report, *within);
        AddWriteRow(report, *within, "under that load");
        // The two calls above have already added the failed rows of an errored run; the planned
        // load is given only when the run has counters worth reading.
        if (!within->failed())
            report.raw.push_back("three classes: load " +
                                 FormatNumber(within->counter("utilisation"), 3) +
                                 " of the line as planned");
    }
    if (load)
        AddWriteRow(report, *load, "under 10 000 variables");
    if (over)
        AddStretchRow(report, *over);
}

} // namespace orvexbench
