// The figures of a Google Benchmark run, read back from its JSON output.
#ifndef ORVEX_BENCH_BENCHMARK_JSON_H
#define ORVEX_BENCH_BENCHMARK_JSON_H

#include <string>
#include <vector>

namespace orvexbench {

struct BenchmarkFigure {
    std::string name;       // without the aggregate suffix
    double cpuSeconds = 0;  // per iteration
    double realSeconds = 0; // per iteration
    double itemsPerSecond = 0;
    double blocks = 0;      // the "blocks" counter, where the benchmark has one
};

// Appends the figures of one file: the median aggregate of each benchmark run
// with repetitions, else its single run.
bool ReadBenchmarkJson(const std::string &path, std::vector<BenchmarkFigure> *figures, std::string *error);

const BenchmarkFigure *FindBenchmark(const std::vector<BenchmarkFigure> &figures, const std::string &name);

} // namespace orvexbench

#endif // ORVEX_BENCH_BENCHMARK_JSON_H
