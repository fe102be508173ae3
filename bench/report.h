// The benchmark report: one table of ratios, each measured side by side in
// this run, and the raw figures the ratios come from under it.
#ifndef ORVEX_BENCH_REPORT_H
#define ORVEX_BENCH_REPORT_H

#include "benchmark_json.h"
#include "line_rate.h"
#include "plant_lists.h"
#include "scan_efficiency.h"

#include <string>
#include <vector>

namespace orvexbench {

struct ReportRow {
    std::string measurement;
    std::string ratio;  // the ratio, formatted
    std::string target; // what the ratio should be, or "" when only shown
    bool met = true;    // the ratio meets its target
    std::string orvex;  // Orvex's own figure
    std::string other;  // the figure it is compared with
};

struct Report {
    std::vector<ReportRow> rows;
    std::vector<std::string> raw;          // lines of raw figures, sections headed by "## "
    std::vector<std::string> erroredShown; // errored benchmarks that have a failed row
};

struct PlantScan {
    Plant plant;
    ScanFigures driver;
    ScanFigures perVariable;
    ScanFigures lowerBound;
    std::vector<ScanFigures> fastest; // least wire time, one per ScanBauds entry
};

// The baud rates the scan wire times are given for.
constexpr int ScanBauds[] = {9600, 19200, 115200};
constexpr int ScanBaudCount = int(sizeof ScanBauds / sizeof ScanBauds[0]);
// The maximum block length of the scans: 125 registers, the most one Modbus
// read may carry, and 125 bytes (1 000 bits) of bits, within the 2 000 a bit
// read may carry.
constexpr int ScanMaxBlockLength = 125;

void AddLineRows(Report &report, const std::vector<RivalRun> &runs);
void AddScanRows(Report &report, const std::vector<PlantScan> &scans);
void AddCostRows(Report &report, const std::vector<BenchmarkFigure> &figures);
void AddPacedRows(Report &report, const std::vector<BenchmarkFigure> &figures);
void AddClassRows(Report &report, const std::vector<BenchmarkFigure> &figures);
void AddPlantRunRows(Report &report, const std::vector<BenchmarkFigure> &figures);
void AddMqttRows(Report &report, const std::vector<BenchmarkFigure> &figures);
void AddSparkplugRows(Report &report, const std::vector<BenchmarkFigure> &figures);
void PrintReport(const Report &report);

// An errored benchmark stands in the table as a failed row, never as a
// figure. ShowErrored adds that row under the measurement's own label when f
// errored and says whether it did; AddErroredRows adds one for each errored
// benchmark that no row has shown yet.
bool ShowErrored(Report &report, const std::string &measurement, const std::string &target,
                 const BenchmarkFigure &f);
void AddErroredRows(Report &report, const std::vector<BenchmarkFigure> &figures);
// Rows whose target was missed, errored ones included.
int FailedRows(const Report &report);

// Figures as the table shows them.
std::string FormatNumber(double value, int decimals);
std::string FormatRatio(double ratio);
std::string FormatDuration(double seconds);

} // namespace orvexbench

#endif // ORVEX_BENCH_REPORT_H
