// Rows of the line measurement: the driver's loop against each rival, in
// exchanges per second and in CPU per exchange, for both exchanges.
#include "report.h"

namespace orvexbench {

namespace {

// Every operation other than ReadRegisters gets the write's label, so a further operation needs
// its own case here.
const char *ExchangeLabel(Operation operation)
{
    return operation == Operation::ReadRegisters ? "fn 4 read of 125 registers"
                                                 : "fn 6 write of 1 register";
}

const char *RivalLabel(Rival rival)
{
    switch (rival) {
    case Rival::Orvex:
        return "Orvex";
    case Rival::OrvexSerialPort:
        return "Orvex on the host's QSerialPort line";
    case Rival::OrvexPaced:
        return "Orvex paced as orvex-host --port at 115 200 baud";
    case Rival::Libmodbus:
        return "libmodbus";
    case Rival::QtSerialBus:
        return "Qt SerialBus";
    }
    // Reached only by a value that none of the cases names; a new rival needs a case above or its
    // rows read "?".
    return "?";
}

// Who is compared with whom in the table. The driver's loop on the raw pty
// line meets both rivals; on the host's QSerialPort line it meets Qt
// SerialBus, which reads through QSerialPort too; paced as orvex-host paces a
// 115 200 baud line it meets Qt SerialBus at Qt's own floor, the same 1.75 ms.
struct ComparedPair {
    // The side matters: AddPair puts this run's rate on top of the rate ratio and its CPU at the
    // bottom of the CPU ratio.
    Rival orvex;
    Rival rival;
};
// A pair gives two rows, rate and CPU, for each operation both of its runs were measured in: at
// most 4 x 2 x 2 = 16 rows.
constexpr ComparedPair ComparedPairs[] = {
    {Rival::Orvex, Rival::Libmodbus},
    {Rival::Orvex, Rival::QtSerialBus},
    {Rival::OrvexSerialPort, Rival::QtSerialBus},
    {Rival::OrvexPaced, Rival::QtSerialBus},
};

std::string RateText(double rate)
{
    return FormatNumber(rate, 0) + " /s";
}

// Both runs must be of the same operation, since the label is taken from the first one alone.
void AddPair(Report &report, const RivalRun &orvex, const RivalRun &rival)
{
    const std::string exchange = ExchangeLabel(orvex.operation);
    // Higher is better for a rate, so Orvex is the numerator: 5 000 /s against 4 000 /s gives
    // 1.25. An equal rate gives 1 and misses the target, which is strictly above 1.
    const double rateRatio = orvex.medianRate() / rival.medianRate();
    const std::string us = RivalLabel(orvex.rival);
    report.rows.push_back(ReportRow{
        exchange + ": exchanges/s, " + us + " / " + RivalLabel(rival.rival), FormatRatio(rateRatio),
        "> 1", rateRatio > 1, RateText(orvex.medianRate()), RateText(rival.medianRate())});
    // Turned the other way round from the rate, because less CPU is better: 20 us for Orvex
    // against 30 us for the rival gives 1.5. In both rows a ratio above 1 thus means Orvex is
    // ahead.
    const double cpuRatio = rival.medianCpuPerExchange() / orvex.medianCpuPerExchange();
    report.rows.push_back(ReportRow{
        exchange + ": CPU per exchange, " + RivalLabel(rival.rival) + " / " + us,
        FormatRatio(cpuRatio), "> 1", cpuRatio > 1, FormatDuration(orvex.medianCpuPerExchange()),
        FormatDuration(rival.medianCpuPerExchange())});
}

std::string CodesText(const std::vector<int> &codes)
{
    std::string text;
    for (int code : codes)
        text += (text.empty() ? "" : ", ") + std::to_string(code);
    return text.empty() ? "none" : text;
}

// Gives the medians of a run and then its rounds one by one, so the spread behind a median can be
// seen.
void AddRaw(Report &report, const RivalRun &run)
{
    std::string rounds;
    for (const ClientResult &r : run.rounds) {
        // A round with no wall time or no exchanges shows 0 here instead of dividing by zero.
        const double rate = r.wallSeconds > 0 ? double(r.exchanges) / r.wallSeconds : 0;
        const double cpu = r.exchanges > 0 ? r.cpuSeconds / double(r.exchanges) : 0;
        rounds += "  " + FormatNumber(rate, 0) + "/s " + FormatDuration(cpu);
    }
    report.raw.push_back(std::string(RivalLabel(run.rival)) + ", " + ExchangeLabel(run.operation) +
                         ": median " + RateText(run.medianRate()) + ", " +
                         FormatDuration(run.medianCpuPerExchange()) + " CPU per exchange (user " +
                         FormatDuration(run.medianUserPerExchange()) +
                         "); function codes the server saw: " + CodesText(run.functionCodes) +
                         "; failed exchanges: " + std::to_string(run.failures()));
    report.raw.push_back("    rounds (exchanges/s, CPU per exchange):" + rounds);
}

} // namespace

void AddLineRows(Report &report, const std::vector<RivalRun> &runs)
{
    // The "## " opens the section, so this must be the first raw line added here; the notes and
    // figures that follow belong under it.
    report.raw.push_back(
        "## Line: one libmodbus RTU server (station 1) on a pty, each client in its own process");
    report.raw.push_back(
        "Orvex rows run orvex-host's ExchangeLoop::turn (the 1 ms idle sleep only after two idle "
        "turns in a row) on the real clock, with the settings the tool takes from --baud 115200 "
        "--retries 0: on the raw pty line (the embedded PLC's kind of line), on the QSerialPort "
        "line of --port with --silence 0, and paced: --port as it stands.");
    report.raw.push_back(
        "Inter-frame silence: Orvex 0 (the tool's own setting for a pty, --silence 0 on --port), "
        "libmodbus 0 (it keeps none in RTU), Qt SerialBus setInterFrameDelay(0), which leaves Qt's "
        "own floor of 1.75 ms above 19 200 baud; the paced Orvex keeps the 1.75 ms orvex-host "
        "keeps "
        "on a serial port at 115 200 baud. CPU = getrusage user + system of the whole client "
        "process; "
        "its user part is only as good as the kernel's split of it, which samples at the tick.");
    // Reads come first, then writes, in the table and in the raw lines alike.
    for (Operation operation : {Operation::ReadRegisters, Operation::WriteRegister}) {
        for (const ComparedPair &pair : ComparedPairs) {
            const RivalRun *orvex = FindRun(runs, pair.orvex, operation);
            const RivalRun *other = FindRun(runs, pair.rival, operation);
            // A pair is compared only when both runs were found for this operation; otherwise it
            // is left out of the table.
            if (orvex && other)
                AddPair(report, *orvex, *other);
        }
        // Goes over the runs and not the pairs, so a run is listed once even if it stands in
        // several pairs, and also if it stands in none.
        for (const RivalRun &run : runs) {
            if (run.operation == operation)
                AddRaw(report, run);
        }
    }
}

} // namespace orvexbench
