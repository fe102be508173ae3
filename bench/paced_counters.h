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

// The rows of a paced scan, the same for every client: one per baud rate of
// the wire-time rows, a few scans each, timed by the client itself.
inline void PacedScanRows(benchmark::internal::Benchmark *b)
{
    constexpr int ScanIterations = 4;
    for (int baud : WireScanBauds)
        b->Arg(baud);
    b->Iterations(ScanIterations)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace orvexbench

#endif // ORVEX_BENCH_PACED_COUNTERS_H
