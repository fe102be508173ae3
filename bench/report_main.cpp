// orvex-bench-report: measures the line rows, the scan rows and reads the
// driver's own cost from a Google Benchmark JSON file, then prints one table.
//   orvex-bench-report [--benchmark-json FILE]... [--rounds N] [--seconds S]
// The client program orvex-line-client is taken from beside this program.
#include "cpu_pinning.h"
#include "line_rate.h"
#include "line_server.h"
#include "report.h"
#ifdef ORVEX_BENCH_PLANNER_ROWS
#include "report_planner.h"
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace orvexbench;

struct Options {
    std::vector<std::string> benchmarkJson;
    LinePlan plan;
};

bool ParseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *name = argv[i];
        const char *value = argv[i + 1];
        if (std::strcmp(name, "--benchmark-json") == 0)
            options->benchmarkJson.push_back(value);
        else if (std::strcmp(name, "--rounds") == 0)
            options->plan.rounds = std::atoi(value);
        else if (std::strcmp(name, "--seconds") == 0)
            options->plan.seconds = std::atof(value);
        else
            return false;
    }
    return argc % 2 == 1 && options->plan.rounds > 0 && options->plan.seconds > 0;
}

std::vector<PlantScan> MeasureScans()
{
    std::vector<PlantScan> scans;
    for (const Plant &plant : RealisticPlants()) {
        PlantScan scan{plant,
                       DriverScan(plant, ScanMaxBlockLength),
                       PerVariableScan(plant),
                       LowerBoundScan(plant, ScanMaxBlockLength),
                       {}};
        for (int baud : ScanBauds)
            scan.fastest.push_back(LeastWireTimeScan(plant, ScanMaxBlockLength, baud));
        scans.push_back(scan);
    }
    return scans;
}

int Fail(const std::string &message)
{
    std::fprintf(stderr, "orvex-bench-report: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, &options))
        return Fail(
            "usage: orvex-bench-report [--benchmark-json FILE]... [--rounds N] [--seconds S]");
    options.plan.clientProgram = QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("orvex-line-client"))
                                     .toStdString();

    // With two CPUs or more, the server gets the first and the clients (this
    // thread's children) the second.
    const std::vector<int> cpus = AllowedCpus();
    const bool pinned = cpus.size() >= 2;
    std::string error;
    LineServer server;
    if (!server.start(&error, pinned ? cpus[0] : -1))
        return Fail(error);
    if (pinned)
        PinCallingThread(cpus[1]);
    std::vector<RivalRun> runs;
    if (!MeasureLine(server, options.plan, &runs, &error))
        return Fail(error);
    server.stop();

    Report report;
    report.raw.push_back(pinned ? "CPUs: server on CPU " + std::to_string(cpus[0]) +
                                      ", every client on CPU " + std::to_string(cpus[1])
                                : std::string("CPUs: one CPU, server and clients share it"));
    AddLineRows(report, runs);
    const std::vector<PlantScan> scans = MeasureScans();
    AddScanRows(report, scans);
    std::vector<BenchmarkFigure> figures;
    for (const std::string &path : options.benchmarkJson) {
        if (!ReadBenchmarkJson(path, &figures, &error))
            return Fail(error);
    }
    AddCostRows(report, figures);
    AddPacedRows(report, figures);
    AddClassRows(report, figures);
    AddPlantRunRows(report, figures);
    AddMqttRows(report, figures);
    AddSparkplugRows(report, figures);
#ifdef ORVEX_BENCH_PLANNER_ROWS
    AddPlannerRows(report, scans, figures);
#endif
    AddErroredRows(report, figures);
    PrintReport(report);
    // An errored benchmark is a broken bench, not a slow machine: the run
    // fails, after the table has said which. Targets missed are only shown.
    if (!report.erroredShown.empty())
        return Fail(std::to_string(report.erroredShown.size()) + " benchmark(s) errored");
    return 0;
}
