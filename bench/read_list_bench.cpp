// Cost of rebuilding the cyclic read list as the host's variable list grows.
// Sorting dominates, so the fitted curve should be n log n in both modes.
#include "core/driver.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr quint8 AreaTypes = 4; // three bit areas and the word area
constexpr quint8 WordAreaType = 3;
constexpr quint32 BitAreaBytes = 8192;
constexpr quint32 WordTextRange = 131072; // texts 0..131071 name words 0..65535
constexpr quint32 Stations = 8;
constexpr qint32 BlockLength = 100;

// Variables of all four areas at scattered addresses, always the same ones
// for a given size; in multi-station mode spread over several stations.
QList<HostVar> MixedVars(qsizetype n, bool multiStation)
{
    std::mt19937 rng(20240611);
    QList<HostVar> vars;
    vars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        HostVar v;
        v.areaType = quint8(i % AreaTypes);
        v.station = multiStation ? quint8(1 + rng() % Stations) : 0;
        if (v.areaType == WordAreaType) {
            v.addressText = QString::number(rng() % WordTextRange);
            v.count = qint32(1 + rng() % 8);
        } else {
            v.addressText = QStringLiteral("%1.%2").arg(rng() % BitAreaBytes).arg(rng() % 8);
            v.count = qint32(1 + rng() % 32);
        }
        vars.append(v);
    }
    return vars;
}

void Rebuild(benchmark::State &state, bool multiStation)
{
    const QList<HostVar> vars = MixedVars(state.range(0), multiStation);
    auto driver = std::make_unique<Orvex>();
    ComInfo info;
    info.maxBlockLength = BlockLength;
    info.defaultStation = 1;
    info.multiStation = multiStation ? 1 : 0;
    driver->SetComInfo(&info);
    for (auto _ : state)
        benchmark::DoNotOptimize(driver->ReCreatReadVarList(vars));
    state.counters["blocks"] = double(driver->ReadList().size());
    state.SetComplexityN(state.range(0));
}

BENCHMARK_CAPTURE(Rebuild, single_station, false)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK_CAPTURE(Rebuild, multi_station, true)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace
