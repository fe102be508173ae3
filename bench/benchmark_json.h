// The figures of a Google Benchmark run, read back from its JSON output.
#ifndef ORVEX_BENCH_BENCHMARK_JSON_H
#define ORVEX_BENCH_BENCHMARK_JSON_H

#include <map>
#include <string>
#include <vector>

namespace orvexbench {

struct BenchmarkFigure {
    std::string name;       // without the aggregate suffix
    double cpuSeconds = 0;  // per iteration
    double realSeconds = 0; // per iteration
    double itemsPerSecond = 0;
    double blocks = 0; // the "blocks" counter, where the benchmark has one
    // Why the run stopped (SkipWithError), "" when it ran: its times are then
    // no measurement and must not be read as one.
    std::string error;
    bool failed() const { return !error.empty(); }
    std::map<std::string, double>
        counters; // every number of the run by its name, user counters included
    // A counter, or fallback when the run has none of that name.
    double counter(const std::string &name, double fallback = 0) const
    {
        const auto it = counters.find(name);
        return it == counters.end() ? fallback : it->second;
    }
};

// Appends the figures of one file: the median aggregate of each benchmark run
// with repetitions, else its single run; a run that errored is kept (once per
// name) with its message, since an errored benchmark has no aggregates.
bool ReadBenchmarkJson(const std::string &path, std::vector<BenchmarkFigure> *figures,
                       std::string *error);

const BenchmarkFigure *FindBenchmark(const std::vector<BenchmarkFigure> &figures,
                                     const std::string &name);

} // namespace orvexbench

#endif // ORVEX_BENCH_BENCHMARK_JSON_H
