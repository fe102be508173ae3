/*
 * Runs the client program once per rival, exchange and round, and gathers the answers into
 * RivalRun records. MeasureLine sets the order, RunClient takes one process from start to parsed
 * answer, and RunOf finds the record it belongs to. Clients run strictly one after another against
 * the same server, so the function counts taken after a client can be credited to it. The medians
 * are worked out from the stored rounds at each call.
 */
#include "line_rate.h"

#include "line_server.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <algorithm>

namespace orvexbench {

namespace {

constexpr Rival Rivals[] = {Rival::Orvex, Rival::OrvexSerialPort, Rival::OrvexPaced,
                            Rival::Libmodbus, Rival::QtSerialBus};
constexpr int RivalCount = int(sizeof Rivals / sizeof Rivals[0]);
constexpr Operation Operations[] = {Operation::ReadRegisters, Operation::WriteRegister};
// Added to the measured window to cover process start, connection and warm-up exchanges.
constexpr int ClientStartAllowanceMs = 30000;

// Takes a copy because it sorts. {4, 1, 3} gives 3, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an
// empty list gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

ClientResult RunClient(const LinePlan &plan, const std::string &port, Rival rival,
                       Operation operation)
{
    QProcess process;
    // The argument order must match the Argument enum of the client program.
    process.start(QString::fromStdString(plan.clientProgram),
                  QStringList{QString::fromLatin1(RivalName(rival)),
                              QString::fromLatin1(OperationName(operation)),
                              QString::fromStdString(port), QString::number(plan.seconds),
                              QString::number(plan.warmupExchanges)});
    const int limitMs = ClientStartAllowanceMs + int(plan.seconds * 1000);
    // False on a timeout, but also when the program could not be started; both end as the same
    // error.
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        process.waitForFinished();
        return ClientFailure(std::string(RivalName(rival)) + " client did not finish");
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    // Only the last line counts, so earlier output from a library does no harm. split returns at
    // least one element, so last() is valid even for empty output, which ParseResult reports as
    // unreadable.
    ClientResult result = ParseResult(lines.last().toStdString());
    if (!result.error.empty())
        result.error = std::string(RivalName(rival)) + ": " + result.error + " " +
                       process.readAllStandardError().trimmed().toStdString();
    return result;
}

// Adds only codes not yet listed, so codes grows into the union over all rounds.
void NoteFunctionCodes(const LineServer::FunctionCounts &counts, std::vector<int> &codes)
{
    for (int code = 0; code < LineServer::FunctionCodes; ++code) {
        if (counts[size_t(code)] != 0 && std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    }
}

// Creates the record on first use. The reference is good only until the next new record, since
// push_back may move the vector's contents.
RivalRun &RunOf(std::vector<RivalRun> &runs, Rival rival, Operation operation)
{
    for (RivalRun &run : runs)
        if (run.rival == rival && run.operation == operation)
            return run;
    runs.push_back(RivalRun{rival, operation, {}, {}});
    return runs.back();
}

} // namespace

// The rate is formed per round before the median is taken: 3000 exchanges in 0.3 s count as 10000.
// A round without wall time enters as 0.
double RivalRun::medianRate() const
{
    std::vector<double> rates;
    for (const ClientResult &r : rounds)
        rates.push_back(r.wallSeconds > 0 ? double(r.exchanges) / r.wallSeconds : 0);
    return Median(rates);
}

double RivalRun::medianCpuPerExchange() const
{
    std::vector<double> costs;
    for (const ClientResult &r : rounds)
        costs.push_back(r.exchanges > 0 ? r.cpuSeconds / double(r.exchanges) : 0);
    return Median(costs);
}

double RivalRun::medianUserPerExchange() const
{
    std::vector<double> costs;
    for (const ClientResult &r : rounds)
        costs.push_back(r.exchanges > 0 ? r.userSeconds / double(r.exchanges) : 0);
    return Median(costs);
}

// A sum, not a median, so that a failure in a single round still shows.
long long RivalRun::failures() const
{
    long long failed = 0;
    for (const ClientResult &r : rounds)
        failed += r.failures;
    return failed;
}

bool MeasureLine(LineServer &server, const LinePlan &plan, std::vector<RivalRun> *runs,
                 std::string *error)
{
    for (Operation operation : Operations) {
        for (int round = 0; round < plan.rounds; ++round) {
            for (int turn = 0; turn < RivalCount; ++turn) {
                // Round 0 starts with Orvex and round 1 with OrvexSerialPort, whose last turn
                // wraps round: (1 + 4) % 5 = 0, Orvex.
                const Rival rival = Rivals[(round + turn) % RivalCount];
                // The result is dropped on purpose: counts left from before must not be credited
                // to the next client.
                server.takeFunctionCounts();
                ClientResult result = RunClient(plan, server.clientPath(), rival, operation);
                // The first client that cannot run ends the measurement; results gathered so far
                // stay in *runs.
                if (!result.error.empty()) {
                    *error = result.error;
                    return false;
                }
                RivalRun &run = RunOf(*runs, rival, operation);
                run.rounds.push_back(result);
                NoteFunctionCodes(server.takeFunctionCounts(), run.functionCodes);
            }
        }
    }
    return true;
}

const RivalRun *FindRun(const std::vector<RivalRun> &runs, Rival rival, Operation operation)
{
    for (const RivalRun &run : runs)
        if (run.rival == rival && run.operation == operation)
            return &run;
    return nullptr;
}

} // namespace orvexbench
