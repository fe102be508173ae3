// Rows of the whole-plant run and of Modbus TCP (plant_run.cpp): orvex-host
// as a process with every output on at three sizes, and against a
// zero-latency libmodbus server beside libmodbus's own client.
#include "report.h"

namespace orvexbench {

namespace {

// Keep these in rising order with 1000 first and 100000 last: AddPlantRows takes the two ends for
// its comparison and names those sizes in its label, and AddPlantRunRows looks for the first one.
constexpr int PlantSizes[] = {1000, 10000, 100000};
constexpr double CpuTarget = 0.05;    // of one core
constexpr double RssTargetMb = 150;   // resident memory at the end of the window
constexpr double GrowthTargetMb = 10; // over the window: no queue that grows
constexpr double PerVariableTarget = 1.0;
constexpr double TcpTarget = 1.0;

// Plain digits are needed here, as in "BM_PlantEveryOutputOn/10000/iterations:1/manual_time"; the
// grouped form from Size would not match.
std::string PlantRun(int variables)
{
    return "BM_PlantEveryOutputOn/" + std::to_string(variables) + "/iterations:1/manual_time";
}

// For the reader only: 10000 becomes "10 000 variables".
std::string Size(int variables)
{
    return FormatNumber(variables, 0) + " variables";
}

// The size's own rows; its figure when it ran, else null.
const BenchmarkFigure *AddPlantSize(Report &report, const std::vector<BenchmarkFigure> &figures,
                                    int variables)
{
    const BenchmarkFigure *f = FindBenchmark(figures, PlantRun(variables));
    if (!f)
        return nullptr;
    const std::string what = Size(variables) + ", 16 stations, a scan a second, --json --log "
                                               "--http + 1 WebSocket client --mqtt";
    // One failed row, under the CPU label, stands for all three of this size's rows. Returning
    // null also keeps the failed run out of the comparison between sizes.
    if (ShowErrored(report, what + ": CPU / one core", "<= 0.05", *f))
        return nullptr;
    const double cpu = f->counter("cpu_per_core");
    const double rss = f->counter("rss_mb");
    const double growth = f->counter("rss_growth_mb");
    const std::string window = FormatDuration(f->counter("window_s")) + " window";
    report.rows.push_back(
        ReportRow{what + ": CPU / one core", FormatRatio(cpu), "<= 0.05", cpu <= CpuTarget,
                  FormatDuration(f->counter("cpu_per_scan_s")) + " CPU a scan", window});
    // The ratio is a share of the limit, so 120 MB shows as 0.80 x, while the verdict compares the
    // megabytes directly. The peak is shown beside it and has no part in the verdict.
    report.rows.push_back(ReportRow{Size(variables) + ", every output on: resident memory / 150 MB",
                                    FormatRatio(rss / RssTargetMb), "<= 1.0 x", rss <= RssTargetMb,
                                    FormatNumber(rss, 1) + " MB",
                                    "peak " + FormatNumber(f->counter("peak_rss_mb"), 1) + " MB"});
    // The ratio column holds megabytes here, not a ratio. Memory that shrank over the window gives
    // a negative growth, which meets the target.
    report.rows.push_back(ReportRow{
        Size(variables) + ", every output on: memory growth over the window",
        FormatNumber(growth, 1) + " MB", "<= 10 MB", growth <= GrowthTargetMb, window, ""});
    report.raw.push_back("plant run, " + Size(variables) + ": " +
                         FormatNumber(f->counter("scans_per_s"), 2) + " scans/s, " +
                         FormatNumber(f->counter("ns_per_variable_scan"), 0) +
                         " ns CPU per variable and scan, RSS " + FormatNumber(rss, 1) +
                         " MB (growth " + FormatNumber(growth, 1) + " MB over " + window + ")");
    return f;
}

void AddPlantRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    // Holds one entry per size, null for a size that did not run or failed, so that front and back
    // remain the smallest and largest size whatever happened in between.
    std::vector<const BenchmarkFigure *> ran;
    for (int variables : PlantSizes)
        ran.push_back(AddPlantSize(report, figures, variables));
    // Both ends are needed for the ratio; a missing middle size does not matter.
    if (!ran.front() || !ran.back())
        return;
    const double small = ran.front()->counter("ns_per_variable_scan");
    const double large = ran.back()->counter("ns_per_variable_scan");
    // At most 1 means a variable costs no more in a large plant than in a small one: 80 ns at 100
    // 000 against 100 ns at 1 000 gives 0.80 x.
    const double ratio = large / small;
    report.rows.push_back(
        ReportRow{"every output on: CPU per variable and scan at 100 000 / at 1 000 variables",
                  FormatRatio(ratio), "<= 1.0 x", ratio <= PerVariableTarget,
                  FormatNumber(large, 0) + " ns", FormatNumber(small, 0) + " ns at 1 000"});
}

void AddModbusTcpRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    const BenchmarkFigure *orvex =
        FindBenchmark(figures, "BM_ModbusTcpOrvex/iterations:1/manual_time");
    const BenchmarkFigure *libmodbus =
        FindBenchmark(figures, "BM_ModbusTcpLibmodbus/iterations:1/manual_time");
    // Unlike the paced rows, these need both clients, since each ratio is worked out here from the
    // two figures.
    if (!orvex || !libmodbus)
        return;
    const std::string rate = "Modbus TCP, 10 units x 100 registers, zero-latency libmodbus server: "
                             "requests/s Orvex / libmodbus";
    const std::string cpu = "Modbus TCP, same: CPU per request libmodbus / Orvex";
    // The second call is reached only if Orvex did not fail, so at most one failed row is added
    // here, under the rate label for either client.
    if (ShowErrored(report, rate, ">= 1.0 x", *orvex) ||
        ShowErrored(report, rate, ">= 1.0 x", *libmodbus))
        return;
    const double orvexRate = orvex->counter("requests_per_s");
    const double libmodbusRate = libmodbus->counter("requests_per_s");
    const double orvexCpu = orvex->counter("cpu_per_request_us");
    const double libmodbusCpu = libmodbus->counter("cpu_per_request_us");
    // A higher rate is better, so Orvex is on top of this quotient; lower CPU is better, so the
    // next row has libmodbus on top. Above 1 then favours Orvex in both: 40 us against libmodbus's
    // 50 us gives 1.25 x. The verdicts multiply instead of dividing, so they do not depend on the
    // quotient.
    report.rows.push_back(ReportRow{rate, FormatRatio(orvexRate / libmodbusRate), ">= 1.0 x",
                                    orvexRate >= TcpTarget * libmodbusRate,
                                    FormatNumber(orvexRate, 0) + "/s",
                                    "libmodbus " + FormatNumber(libmodbusRate, 0) + "/s"});
    report.rows.push_back(ReportRow{
        cpu, FormatRatio(libmodbusCpu / orvexCpu), ">= 1.0 x", libmodbusCpu >= TcpTarget * orvexCpu,
        FormatNumber(orvexCpu, 1) + " us", "libmodbus " + FormatNumber(libmodbusCpu, 1) + " us"});
}

} // namespace

void AddPlantRunRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    // Either run is enough to open the section, as the plant and the TCP benchmarks can be run
    // apart. With only the 10 000 size run, neither is found and nothing is added.
    if (!FindBenchmark(figures, PlantRun(PlantSizes[0])) &&
        !FindBenchmark(figures, "BM_ModbusTcpOrvex/iterations:1/manual_time"))
        return;
    report.raw.push_back("## The whole plant (orvex-host as a process, every output on) and "
                         "Modbus TCP");
    AddPlantRows(report, figures);
    AddModbusTcpRows(report, figures);
}

} // namespace orvexbench
