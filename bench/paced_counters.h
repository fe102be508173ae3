// The counters every paced scan row reports, set one way for every client:
// the computed wire time of the blocks, the measured scan time and their ratio.
#ifndef ORVEX_BENCH_PACED_COUNTERS_H
#define ORVEX_BENCH_PACED_COUNTERS_H

#include "paced_blocks.h"

#include <benchmark/benchmark.h>

namespace orvexbench {

inline void SetPacedScanCounters(benchmark::State &state, double scanSeconds, int baud)
{
    constexpr double SecondsPerNs = 1e-9;
    const double wire = double(BlocksWireNs(WireScanBlocks, baud)) * SecondsPerNs;
    state.counters["wire_s"] = wire;
    state.counters["scan_s"] = scanSeconds;
    state.counters["ratio"] = scanSeconds / wire;
}

} // namespace orvexbench

#endif // ORVEX_BENCH_PACED_COUNTERS_H
