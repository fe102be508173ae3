// Rows of the paced line (sim/paced_line.h), which keeps a wire's character,
// silence and turnaround times: the host loop's scan against the computed
// wire time of its requests, and the update period of healthy stations with
// a dead one on the line, each beside libmodbus polling the same blocks on
// the same line (paced_host_bench.cpp, paced_reference_bench.cpp).
#include "report.h"

#include "paced_blocks.h"

namespace orvexbench {

namespace {

// The row's target text "<= 1.05 x" is written out separately, so both change together. The
// comparison uses the unrounded ratio: 1.054 prints as "1.05 x" and is still not met.
constexpr double WireTarget = 1.05;
constexpr double DeadTarget = 1.10;

// Builds the full name a run is found by, such as
// "BM_OrvexPacedScan/19200/iterations:4/manual_time" for Orvex at 19200. The suffix repeats how
// the benchmark is registered: if its iteration count changes there and not here, the run is no
// longer found and its row drops out.
std::string ScanRun(const char *client, int baud)
{
    return std::string("BM_") + client + "PacedScan/" + std::to_string(baud) +
           "/iterations:4/manual_time";
}

// Text for the last column. A null figure means the run did not take place and a failed one has no
// ratio to show, so the counter is read only after both cases are ruled out.
std::string ReferenceText(const BenchmarkFigure *f)
{
    if (f && f->failed())
        return "libmodbus errored";
    return f ? "libmodbus " + FormatRatio(f->counter("ratio")) : std::string("libmodbus n/a");
}

void AddWireRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    for (int baud : WireScanBauds) {
        const BenchmarkFigure *orvex = FindBenchmark(figures, ScanRun("Orvex", baud));
        const BenchmarkFigure *libmodbus = FindBenchmark(figures, ScanRun("Libmodbus", baud));
        // Without an Orvex figure this baud has no row at all, while a missing libmodbus figure
        // only changes the last column's text.
        if (!orvex)
            continue;
        const std::string label = "scan wall time on the paced line / computed wire time, " +
                                  std::to_string(baud) + " baud";
        if (ShowErrored(report, label, "<= 1.05 x", *orvex))
            continue;
        // The ratio is the benchmark's own counter; it is not worked out again from scan_s and
        // wire_s, which are only shown.
        const double ratio = orvex->counter("ratio");
        report.rows.push_back(ReportRow{label, FormatRatio(ratio), "<= 1.05 x", ratio <= WireTarget,
                                        FormatDuration(orvex->counter("scan_s")),
                                        ReferenceText(libmodbus)});
        report.raw.push_back("paced scan at " + std::to_string(baud) + " baud: wire " +
                             FormatDuration(orvex->counter("wire_s")) + ", Orvex " +
                             FormatDuration(orvex->counter("scan_s")) +
                             (libmodbus && !libmodbus->failed()
                                  ? ", libmodbus " + FormatDuration(libmodbus->counter("scan_s"))
                                  : std::string()));
    }
}

void AddDeadRow(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    // The number after the name tells the two runs apart: 1 is with demotion, 0 without. Only the
    // run with demotion decides the row; the other two just fill its last column and the raw line.
    const BenchmarkFigure *demoted =
        FindBenchmark(figures, "BM_OrvexDeadStation/1/iterations:1/manual_time");
    const BenchmarkFigure *polled =
        FindBenchmark(figures, "BM_OrvexDeadStation/0/iterations:1/manual_time");
    const BenchmarkFigure *libmodbus =
        FindBenchmark(figures, "BM_LibmodbusDeadStation/iterations:3/manual_time");
    if (!demoted)
        return;
    const std::string label = "8 stations at 19 200 baud, one dead: healthy values' update "
                              "period / same line without it (with demotion)";
    if (ShowErrored(report, label, "<= 1.10 x", *demoted))
        return;
    // Clearing the pointer keeps both later uses, the last column and the raw line, from reading
    // counters of a failed run.
    if (polled && polled->failed())
        polled = nullptr; // its own failed row comes from AddErroredRows
    const double ratio = demoted->counter("ratio");
    std::string other =
        polled ? "without demotion " + FormatRatio(polled->counter("ratio")) : std::string();
    // The separator goes in only when there is text before it: "without demotion 3.00 x; libmodbus
    // 4.00 x", or "libmodbus 4.00 x" alone.
    other += (other.empty() ? "" : "; ") + ReferenceText(libmodbus);
    report.rows.push_back(ReportRow{label, FormatRatio(ratio), "<= 1.10 x", ratio <= DeadTarget,
                                    FormatDuration(demoted->counter("with_dead_s")), other});
    report.raw.push_back(
        "dead station, 19 200 baud, 200 ms timeout: without it " +
        FormatDuration(demoted->counter("without_dead_s")) + " a scan; with it, demoted " +
        FormatDuration(demoted->counter("with_dead_s")) +
        (polled ? ", polled " + FormatDuration(polled->counter("with_dead_s")) : std::string()) +
        (libmodbus && !libmodbus->failed()
             ? ", libmodbus " + FormatDuration(libmodbus->counter("with_dead_s"))
             : std::string()));
}

} // namespace

void AddPacedRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    // The Orvex scan at the first baud stands for the whole group: when a run of the benchmarks
    // leaves it out, the heading and the dead-station row are left out too.
    if (!FindBenchmark(figures, ScanRun("Orvex", WireScanBauds[0])))
        return;
    report.raw.push_back("## The paced line (a wire's time kept by the simulated PLC's line)");
    AddWireRows(report, figures);
    AddDeadRow(report, figures);
}

} // namespace orvexbench
