// Rows of the driver's own cost: CPU per exchange with the reply already in
// memory, as a share of the time the same exchange takes on a 115 200 baud
// wire.
#include "report.h"

#include "line_job.h"
#include "wire_time.h"

namespace orvexbench {

namespace {

constexpr int CostBaud = 115200;
constexpr double CostTargetShare = 0.001; // 0.1 %
constexpr double Percent = 100.0;

struct CostCase {
    const char *benchmark;
    const char *label;
    int requestBytes;
    int replyBytes;
    bool targeted;
};
constexpr CostCase CostCases[] = {
    {"BM_Exchange125Registers",
     "driver CPU per fn 4 read of 125 registers / its wire time at 115 200 baud", ReadRequestBytes,
     ReadReplyBytes, true},
    {"BM_ExchangeSingleRegisterWrite", "driver CPU per fn 6 write / its wire time at 115 200 baud",
     WriteRequestBytes, WriteReplyBytes, false},
};

// Loading a variables file of 100 000 entries (variables_load.cpp), against
// the second a user would wait at most; over all 247 stations, against the
// half second a start of the tool may take before its first scan.
struct LoadCase {
    const char *benchmark;
    const char *label;
    double targetSeconds;
    const char *targetText;
};
constexpr LoadCase LoadCases[] = {
    {"BM_LoadVariables100k",
     "loading a variables file of 100 000 entries (parse, check, declare) / 1 s", 1.0, "1 s"},
    {"BM_LoadVariables100kOver247Stations",
     "loading 100 000 variables over 247 stations (parse, check, declare) / 0.5 s", 0.5, "0.5 s"},
    // orvex-host as a process (startup_run.cpp): everything between its
    // spawn and its first request on the line.
    {"BM_HostStartToFirstRequest100kOver247Stations/iterations:1/manual_time",
     "orvex-host start, spawn to first request, 100 000 variables over 247 stations / 0.5 s", 0.5,
     "0.5 s"},
};

void AddLoadRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    for (const LoadCase &c : LoadCases) {
        const BenchmarkFigure *f = FindBenchmark(figures, c.benchmark);
        if (!f)
            continue;
        const std::string target = c.targetSeconds < 1.0 ? "<= 1 x" : "< 0.5 x";
        if (ShowErrored(report, c.label, target, *f))
            continue;
        const double share = f->realSeconds / c.targetSeconds;
        const bool met = c.targetSeconds < 1.0 ? share <= 1.0 : share < 0.5;
        report.rows.push_back(ReportRow{c.label, FormatRatio(share), target, met,
                                        FormatDuration(f->realSeconds), c.targetText});
        if (f->counter("starts") > 0)
            report.raw.push_back(std::string(c.label) + ": median of " +
                                 FormatNumber(f->counter("starts"), 0) + " starts " +
                                 FormatDuration(f->realSeconds) + ", fastest " +
                                 FormatDuration(f->counter("fastest_s")) + ", slowest " +
                                 FormatDuration(f->counter("slowest_s")));
    }
}

std::string PercentText(double share)
{
    return FormatNumber(share * Percent, 4) + " %";
}

// Where the CPU of one 125-register exchange goes in user space, from the
// benchmarks of host_loop_cost.cpp and exchange_bench.cpp. The reply's CRC is
// worked out once, by the driver with its table; the host tool takes the
// driver's word for the replies it accepted.
void AddBreakdown(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    const BenchmarkFigure *loop = FindBenchmark(figures, "BM_HostLoop125Registers");
    const BenchmarkFigure *driver = FindBenchmark(figures, "BM_Exchange125Registers");
    const BenchmarkFigure *replyCrc = FindBenchmark(figures, "BM_DriverReplyCrc125Registers");
    const BenchmarkFigure *requestCrc = FindBenchmark(figures, "BM_RequestCrc");
    if (!loop || !driver || !replyCrc || !requestCrc)
        return;
    if (loop->failed() || driver->failed() || replyCrc->failed() || requestCrc->failed())
        return; // their failed rows say why

    auto shareText = [&](double seconds) {
        return FormatNumber(seconds / loop->cpuSeconds * Percent, 0) + " %";
    };
    report.raw.push_back(
        "## User-space CPU of one fn 4 exchange of 125 registers (reply in memory)");
    report.raw.push_back("host tool's ExchangeLoop + driver: " + FormatDuration(loop->cpuSeconds) +
                         "; driver alone: " + FormatDuration(driver->cpuSeconds) + " (" +
                         shareText(driver->cpuSeconds) + "); host tool's own part: " +
                         FormatDuration(loop->cpuSeconds - driver->cpuSeconds) + " (" +
                         shareText(loop->cpuSeconds - driver->cpuSeconds) + ")");
    report.raw.push_back(
        "CRC in it: the driver's one check of the reply, by table over 253 bytes, " +
        FormatDuration(replyCrc->cpuSeconds) + " (" + shareText(replyCrc->cpuSeconds) +
        "; the host tool makes no check of its own for a reply the driver accepted); the "
        "request's CRC, bit-serial over 6 bytes, " +
        FormatDuration(requestCrc->cpuSeconds) + " (" + shareText(requestCrc->cpuSeconds) + ")");
}

} // namespace

void AddCostRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    for (const CostCase &c : CostCases) {
        const BenchmarkFigure *f = FindBenchmark(figures, c.benchmark);
        if (!f || ShowErrored(report, c.label, c.targeted ? "< 0.1 %" : "", *f))
            continue;
        const double wire = ExchangeWireSeconds(c.requestBytes, c.replyBytes, CostBaud);
        const double share = f->cpuSeconds / wire;
        report.rows.push_back(ReportRow{c.label, PercentText(share), c.targeted ? "< 0.1 %" : "",
                                        !c.targeted || share < CostTargetShare,
                                        FormatDuration(f->cpuSeconds), FormatDuration(wire)});
    }
    report.raw.push_back("## Google Benchmark programs (reply bytes in memory, no line)");
    for (const BenchmarkFigure &f : figures) {
        if (f.failed()) {
            report.raw.push_back(f.name + ": ERRORED: " + f.error);
            continue;
        }
        std::string line = f.name + ": " + FormatDuration(f.cpuSeconds) + " CPU, " +
                           FormatDuration(f.realSeconds) + " wall per iteration";
        if (f.blocks > 0)
            line += ", " + FormatNumber(f.blocks, 0) + " blocks, " +
                    FormatDuration(f.cpuSeconds / f.blocks) + " CPU per block";
        report.raw.push_back(line);
    }
    AddBreakdown(report, figures);
    AddLoadRows(report, figures);
}

} // namespace orvexbench
