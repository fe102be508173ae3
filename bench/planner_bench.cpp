// The wire-time planner: how long it takes to plan a large list, and how its
// scan wire time compares with the least wire time that the bench's own
// optimiser (scan_efficiency.cpp, written apart from the planner) finds for
// the realistic plants, next to the driver's merge.
//
// BM_PlanWireTime/<variables>, BM_PlanDenseBits/10000: planning time (target:
// under 50 ms for 10 000 variables).
// BM_PlanScan/<plant>/<baud>: counters wire_over_least (target 1.00) and
// driver_over_least, with the scan wire times in seconds behind them. The
// bench's wire time leaves the station's turnaround out, so the planner is
// given none here either; characters are 11 bits and the framing is RTU's.
#include "planner_scan.h"
#include "plant_lists.h"
#include "scan_efficiency.h"

#include "host/planning/planner/wire_planner.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

namespace planner = orvex::planner;

// 125 registers, the most one Modbus read carries, and 125 bytes of bits, as
// the bench's scan rows use.
constexpr int MaxBlockLength = 125;
constexpr int Bauds[] = {9600, 19200, 115200};

// 10 000-odd variables of every area over eight stations: words and double
// words over 20 000 registers, bit groups over 2 000 bytes of bits.
QList<planner::PlannedVariable> Scattered(int n)
{
    constexpr int Stations = 8;
    constexpr int WordSpan = 20000;
    constexpr int BitSpan = 16000;
    std::mt19937 rng(20261230);
    QList<planner::PlannedVariable> variables;
    variables.reserve(n);
    for (int i = 0; i < n; ++i) {
        planner::PlannedVariable v;
        v.name = QStringLiteral("v%1").arg(i);
        v.station = 1 + int(rng() % Stations);
        v.area = i % orvex::AreaCount;
        const bool bits = orvex::IsBitArea(v.area);
        v.length = 1 + int(rng() % (bits ? 32 : 2));
        v.start = int(rng() % unsigned((bits ? BitSpan : WordSpan) - v.length));
        variables.append(v);
    }
    return variables;
}

planner::PlanLimits Limits()
{
    return orvexbench::PlannerLimits(MaxBlockLength);
}

void BM_PlanWireTime(benchmark::State &state)
{
    const QList<planner::PlannedVariable> variables = Scattered(int(state.range(0)));
    const planner::PlanLimits limits = Limits();
    const planner::CostModel cost;
    qsizetype blocks = 0;
    for (auto _ : state) {
        const planner::Plan plan = planner::PlanWireTime(variables, limits, cost);
        blocks = plan.blocks.size();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_PlanWireTime)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The dynamic programme's worst case: every bit of 1 250 bytes of coils a
// variable of its own, so each block could end after any of the 1 000 bits
// one read may carry.
void BM_PlanDenseBits(benchmark::State &state)
{
    QList<planner::PlannedVariable> variables;
    for (int i = 0; i < int(state.range(0)); ++i)
        variables.append({QStringLiteral("c%1").arg(i), 1, orvex::CoilArea, i, 1});
    const planner::PlanLimits limits = Limits();
    const planner::CostModel cost;
    for (auto _ : state)
        benchmark::DoNotOptimize(planner::PlanWireTime(variables, limits, cost).blocks.size());
}
BENCHMARK(BM_PlanDenseBits)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlanScan(benchmark::State &state, const orvexbench::Plant &plant, int baud)
{
    const QList<planner::PlannedVariable> variables = orvexbench::FromPlant(plant);
    const planner::PlanLimits limits = Limits();
    planner::CostModel cost;
    cost.baud = baud;
    cost.turnaroundEstimateUs = 0;
    planner::Plan plan;
    for (auto _ : state) {
        plan = planner::PlanWireTime(variables, limits, cost);
        benchmark::DoNotOptimize(plan.blocks.size());
    }
    if (!plan.problems.isEmpty()) {
        state.SkipWithError(plan.problems.first().toStdString().c_str());
        return;
    }
    const double wire = orvexbench::AsScan(plan).wireSeconds(baud);
    const double least =
        orvexbench::LeastWireTimeScan(plant, MaxBlockLength, baud).wireSeconds(baud);
    const double driver = orvexbench::DriverScan(plant, MaxBlockLength).wireSeconds(baud);
    state.counters["wire_s"] = wire;
    state.counters["least_s"] = least;
    state.counters["driver_s"] = driver;
    state.counters["requests"] = double(plan.blocks.size());
    state.counters["wire_over_least"] = wire / least;
    state.counters["driver_over_least"] = driver / least;
}

// Names such as BM_PlanScan/sparse_plant/9600.
std::string PlantKey(const std::string &name)
{
    std::string key;
    for (char c : name) {
        if (c == ',')
            break;
        key += c == ' ' || c == '-' ? '_' : c;
    }
    return key;
}

const bool ScanBenchmarksRegistered = [] {
    for (const orvexbench::Plant &plant : orvexbench::RealisticPlants()) {
        for (int baud : Bauds) {
            const std::string name =
                "BM_PlanScan/" + PlantKey(plant.name) + "/" + std::to_string(baud);
            benchmark::RegisterBenchmark(name.c_str(), BM_PlanScan, plant, baud)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace
