// The side-by-side line measurement: every rival, both exchanges, several
// rounds. Within a round each client runs once in its own process, in an order
// that rotates from round to round, so a slow moment of the machine falls on
// all of them alike; the figures are the medians over the rounds.
#ifndef ORVEX_BENCH_LINE_RATE_H
#define ORVEX_BENCH_LINE_RATE_H

#include "line_job.h"

#include <string>
#include <vector>

namespace orvexbench {

class LineServer;

struct RivalRun {
    Rival rival = Rival::Orvex;
    Operation operation = Operation::ReadRegisters;
    std::vector<ClientResult> rounds;
    std::vector<int> functionCodes; // what the server saw from this client

    double medianRate() const;            // good exchanges per second
    double medianCpuPerExchange() const;  // seconds
    double medianUserPerExchange() const; // seconds, the user part
    long long failures() const;
};

struct LinePlan {
    std::string clientProgram;
    int rounds = 5;
    double seconds = 0.3;
    int warmupExchanges = 50;
};

// Runs the plan against server. Returns false with a message when a client
// could not run.
bool MeasureLine(LineServer &server, const LinePlan &plan, std::vector<RivalRun> *runs,
                 std::string *error);

const RivalRun *FindRun(const std::vector<RivalRun> &runs, Rival rival, Operation operation);

} // namespace orvexbench

#endif // ORVEX_BENCH_LINE_RATE_H
