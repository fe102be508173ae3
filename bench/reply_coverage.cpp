// coverage_bench: what finding the variables of one reply costs the loop, at
// 100 000 variables spread over 247 stations that all use the same register
// addresses (the common plant: identical devices on one line). Every station
// holds words 0..404 and the reply is one 125-register block of one station,
// so a reply covers about 125 variables whatever the number of stations.
#include "loop/coverage_index.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int Stations = 247;
constexpr int Variables = 100000;
constexpr int BlockWords = 125;

QList<Variable> Plant()
{
    QList<Variable> vars;
    vars.reserve(Variables);
    for (int i = 0; i < Variables; ++i) {
        Variable v;
        v.name = QStringLiteral("v%1").arg(i);
        v.station = 1 + i % Stations;
        v.area = orvex::WordArea;
        v.index = i / Stations;
        v.count = 1;
        vars.append(v);
    }
    return vars;
}

void BM_CoverageOfOneReply(benchmark::State &state)
{
    const QList<Variable> vars = Plant();
    const CoverageIndex index(vars, true);
    FrameFacts reply;
    reply.area = orvex::WordArea;
    reply.count = BlockWords;
    reply.direction = orvex::ReadDirection;
    int station = 0;
    qint64 visited = 0;
    for (auto _ : state) {
        reply.station = 1 + station++ % Stations;
        index.forEachCovered(reply, [&visited](int) { ++visited; });
    }
    benchmark::DoNotOptimize(visited);
    state.counters["variables_per_reply"] =
        benchmark::Counter(double(visited) / double(state.iterations()));
}
BENCHMARK(BM_CoverageOfOneReply);

} // namespace
