// Rows of the scan measurement: per variable list, the driver's scan against
// one request per variable and against the least number of requests.
#include "report.h"

namespace orvexbench {

namespace {

// The driver's bit blocks may read one byte more than their variables need
// (its merge rule adds a byte when a block's bits end on a byte boundary), so
// its wire time may lie a little above the bound's; 2 % allows that and no
// more than that.
constexpr double WireTimeTolerance = 1.02;

// Groups the digits for reading: 19200 becomes "19 200 baud".
std::string BaudText(int baud)
{
    return FormatNumber(baud, 0) + " baud";
}

void AddRequestRows(Report &report, const PlantScan &s)
{
    const std::string name = s.plant.name;
    const int orvex = s.driver.requests();
    // The cast keeps the fraction: 10 requests against 4 give 2.50 x, where whole numbers would
    // give 2. The target is strict, so a plant in which no two variables share a request does not
    // meet it.
    report.rows.push_back(ReportRow{name + ": requests per scan, per-variable / Orvex",
                                    FormatRatio(double(s.perVariable.requests()) / orvex), "> 1",
                                    s.perVariable.requests() > orvex, std::to_string(orvex),
                                    std::to_string(s.perVariable.requests())});
    // Matching the least count is not enough: a scan that leaves variables out can also have few
    // requests. The row is therefore met only if the driver also covered every variable and
    // reported no error, and 1.00 x may stand beside a NO.
    report.rows.push_back(
        ReportRow{name + ": requests per scan, Orvex / least possible",
                  FormatRatio(double(orvex) / s.lowerBound.requests()), "= 1",
                  orvex == s.lowerBound.requests() && s.driver.coversAll && s.driver.error.empty(),
                  std::to_string(orvex), std::to_string(s.lowerBound.requests())});
    // An empty target with met set to true makes a row that is only shown: PrintReport leaves its
    // met column blank.
    report.rows.push_back(
        ReportRow{name + ": wire bytes per scan, per-variable / Orvex",
                  FormatRatio(double(s.perVariable.wireBytes()) / s.driver.wireBytes()), "", true,
                  FormatNumber(double(s.driver.wireBytes()), 0),
                  FormatNumber(double(s.perVariable.wireBytes()), 0)});
}

void AddWireTimeRows(Report &report, const PlantScan &s)
{
    // Counts by index because b picks both the baud and the matching entry of fastest.
    for (int b = 0; b < ScanBaudCount; ++b) {
        const int baud = ScanBauds[b];
        const double orvex = s.driver.wireSeconds(baud);
        const double perVariable = s.perVariable.wireSeconds(baud);
        const double bound = s.lowerBound.wireSeconds(baud);
        const std::string prefix = s.plant.name + ": scan wire time at " + BaudText(baud);
        report.rows.push_back(
            ReportRow{prefix + ", per-variable / Orvex", FormatRatio(perVariable / orvex), "> 1",
                      perVariable > orvex, FormatDuration(orvex), FormatDuration(perVariable)});
        // With a bound of 100 ms the driver may take up to 102 ms. The ratio is printed to two
        // decimals but judged unrounded.
        report.rows.push_back(ReportRow{
            prefix + ", Orvex / least possible", FormatRatio(orvex / bound), "~ 1",
            orvex <= bound * WireTimeTolerance, FormatDuration(orvex), FormatDuration(bound)});
        // Only the first baud gets this row; AddRaw lists the least wire time at every baud.
        if (b == 0) {
            // Shown, not a target: the merge is built to need the fewest requests.
            const double fastest = s.fastest[size_t(b)].wireSeconds(baud);
            report.rows.push_back(ReportRow{prefix + ", Orvex / least wire time",
                                            FormatRatio(orvex / fastest), "", true,
                                            FormatDuration(orvex), FormatDuration(fastest)});
        }
    }
}

// Each part ends in a semicolon, so the caller can add its own remark straight after, as AddRaw
// does for the driver's coverage. A text begins like "Orvex: 12 requests, 340 wire bytes;" and
// goes on with one time per baud.
std::string ScanText(const char *who, const ScanFigures &f)
{
    std::string text = std::string(who) + ": " + std::to_string(f.requests()) + " requests, " +
                       FormatNumber(double(f.wireBytes()), 0) + " wire bytes;";
    for (int baud : ScanBauds)
        text += " " + FormatDuration(f.wireSeconds(baud)) + " at " + BaudText(baud) + ";";
    return text;
}

// The plant's name stands at the margin and the lines about it begin with four spaces, which
// PrintReport keeps by printing the raw figures as a text block.
void AddRaw(Report &report, const PlantScan &s)
{
    report.raw.push_back(s.plant.name + " (" + std::to_string(s.plant.variables.size()) +
                         " variables, " +
                         (s.plant.multiStation ? "multi-station" : "single-station") + " mode):");
    report.raw.push_back(
        "    " + ScanText("Orvex after ReCreatReadVarList", s.driver) +
        (s.driver.coversAll ? " covers every variable" : " LEAVES VARIABLES UNREAD") +
        (s.driver.error.empty() ? "" : "; " + s.driver.error));
    report.raw.push_back("    " + ScanText("one request per variable", s.perVariable));
    report.raw.push_back(
        "    " + ScanText("least possible (greedy cover per station and area)", s.lowerBound));
    // Each baud has an optimum of its own, so the requests and bytes may differ from one line to
    // the next and are given with each time.
    for (int b = 0; b < ScanBaudCount; ++b) {
        const ScanFigures &f = s.fastest[size_t(b)];
        report.raw.push_back("    least wire time at " + BaudText(ScanBauds[b]) + ": " +
                             FormatDuration(f.wireSeconds(ScanBauds[b])) + " with " +
                             std::to_string(f.requests()) + " requests, " +
                             FormatNumber(double(f.wireBytes()), 0) + " wire bytes");
    }
    // The driver and the bound are compared in bytes, which do not depend on the baud; when they
    // are equal the line is left out.
    const long long extra = s.driver.wireBytes() - s.lowerBound.wireBytes();
    if (extra != 0)
        report.raw.push_back("    Orvex's scan carries " + std::to_string(extra) +
                             " wire bytes more than the least possible cover of the same requests");
}

} // namespace

void AddScanRows(Report &report, const std::vector<PlantScan> &scans)
{
    // By this formula an exchange of 16 bytes at 19200 baud takes 16 x 11 / 19200 s, about 9.17
    // ms, plus the two silences. The silences are paid per exchange, which is why fewer requests
    // can save time even when they carry a few more bytes.
    report.raw.push_back(
        "## Scan: one full turn of the cyclic read list, maximum block length " +
        std::to_string(ScanMaxBlockLength) +
        "; wire time per exchange = (request + reply bytes) x 11 / baud + 2 x t3.5");
    // Plant by plant, so that a plant's rows stay together in the table and its raw lines stay
    // together under the one heading.
    for (const PlantScan &s : scans) {
        AddRequestRows(report, s);
        AddWireTimeRows(report, s);
        AddRaw(report, s);
    }
}

} // namespace orvexbench
