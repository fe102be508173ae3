// paced_reference_bench: the side-by-side reference of the paced-line rows.
// libmodbus's stock RTU client polls the blocks of paced_blocks.h from the
// simulated PLC on its paced line (sim/paced_line.h), which keeps the wire's
// character, silence and turnaround times, in the same process.
//
// BM_LibmodbusPacedScan/<baud>: one iteration is one scan of WireScanBlocks;
// its time (manual, the scan's wall time) beside the computed wire time of
// the same requests, as counters: wire_s, scan_s and ratio = scan_s / wire_s.
//
// BM_LibmodbusDeadStation: one iteration is a scan of stations 1..8 with
// station 8 dead, then a scan of stations 1..7 on the same line: the update
// period of the healthy stations' values with and without the dead one.
// libmodbus has no retries and no demotion, so each of the dead station's
// blocks costs one full response timeout on every scan. Counters:
// with_dead_s, without_dead_s and ratio = with_dead_s / without_dead_s.
//
// libmodbus keeps no silence of its own after a reply (it sends the next
// request as soon as it has the last byte), so its scan can come in under
// the computed wire time by one frame-end silence per block.
#include "paced_blocks.h"
#include "paced_counters.h"

#include "sim/deadline_timer.h"
#include "sim/paced_line.h"
#include "units/time_units.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvexbench;

constexpr double NsPerSecond = 1e9;
constexpr int DataBits = 8;
constexpr int DeadCaseIterations = 3;
constexpr int MaxQuantity = 125;
constexpr uint32_t UsPerMs = uint32_t(MicrosecondsPerMs);
constexpr uint32_t HealthyTimeoutUs = 1000000;

// A paced line with libmodbus's client on its host end.
struct PacedRig {
    std::unique_ptr<orvexsim::PacedLine> line;
    modbus_t *ctx = nullptr;
    std::string error;

    PacedRig(int baud, int stations)
    {
        std::vector<int> ids;
        for (int id = 1; id <= stations; ++id)
            ids.push_back(id);
        const orvexsim::LineTiming timing = PacedTiming(baud);
        line = std::make_unique<orvexsim::PacedLine>(ids, timing);
        QString why;
        if (!line->start(&why)) {
            error = why.toStdString();
            return;
        }
        // The client names the line's own framing, as a user sets up a port.
        ctx = modbus_new_rtu(line->hostPath().toLocal8Bit().constData(), baud, char(timing.parity),
                             DataBits, timing.stopBits);
        if (!ctx || modbus_connect(ctx) != 0) {
            error = std::string("libmodbus: ") + modbus_strerror(errno);
            return;
        }
        modbus_set_response_timeout(ctx, 0, HealthyTimeoutUs);
    }
    ~PacedRig()
    {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
    bool ok() const { return error.empty(); }
};

// Reads one block; false when the station did not answer well.
bool ReadBlock(modbus_t *ctx, const PacedBlock &block)
{
    uint16_t words[MaxQuantity] = {};
    uint8_t bits[MaxQuantity] = {};
    if (block.function == PacedFunction::ReadInputRegisters)
        return modbus_read_input_registers(ctx, block.address, block.quantity, words) ==
               block.quantity;
    return modbus_read_input_bits(ctx, block.address, block.quantity, bits) == block.quantity;
}

// One scan of blocks on each of stations 1..stations; its wall time, and
// the count of failed blocks in *failures.
template <size_t N>
std::int64_t ScanNs(modbus_t *ctx, const PacedBlock (&blocks)[N], int firstStation, int lastStation,
                    int *failures)
{
    const std::int64_t start = orvexsim::MonotonicNowNs();
    for (int station = firstStation; station <= lastStation; ++station) {
        modbus_set_slave(ctx, station);
        for (const PacedBlock &block : blocks)
            *failures += ReadBlock(ctx, block) ? 0 : 1;
    }
    return orvexsim::MonotonicNowNs() - start;
}

void BM_LibmodbusPacedScan(benchmark::State &state)
{
    const int baud = int(state.range(0));
    PacedRig rig(baud, WireScanStation);
    if (!rig.ok()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    int failures = 0;
    std::int64_t total = 0;
    for (auto _ : state) {
        const std::int64_t ns =
            ScanNs(rig.ctx, WireScanBlocks, WireScanStation, WireScanStation, &failures);
        total += ns;
        state.SetIterationTime(double(ns) / NsPerSecond);
    }
    if (failures > 0) {
        state.SkipWithError("a block of the healthy station failed");
        return;
    }
    SetPacedScanCounters(state, double(total) / double(state.iterations()) / NsPerSecond, baud);
}
BENCHMARK(BM_LibmodbusPacedScan)->Apply(PacedScanRows);

void BM_LibmodbusDeadStation(benchmark::State &state)
{
    PacedRig rig(DeadCaseBaud, DeadCaseStations);
    if (!rig.ok()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    orvexsim::StationBehaviour dead;
    dead.dead = true;
    rig.line->setBehaviour(DeadStation, dead);
    modbus_set_response_timeout(rig.ctx, 0, DeadCaseTimeoutMs * UsPerMs);
    int deadFailures = 0, healthyFailures = 0;
    std::int64_t withDead = 0, withoutDead = 0;
    for (auto _ : state) {
        const std::int64_t with =
            ScanNs(rig.ctx, StationScanBlocks, 1, DeadStation - 1, &healthyFailures) +
            ScanNs(rig.ctx, StationScanBlocks, DeadStation, DeadStation, &deadFailures);
        withDead += with;
        withoutDead += ScanNs(rig.ctx, StationScanBlocks, 1, DeadStation - 1, &healthyFailures);
        state.SetIterationTime(double(with) / NsPerSecond);
    }
    const int deadBlocks = int(state.iterations()) * int(std::size(StationScanBlocks));
    if (healthyFailures > 0 || deadFailures != deadBlocks) {
        state.SkipWithError("the healthy stations failed or the dead one answered");
        return;
    }
    const double iterations = double(state.iterations());
    state.counters["with_dead_s"] = double(withDead) / iterations / NsPerSecond;
    state.counters["without_dead_s"] = double(withoutDead) / iterations / NsPerSecond;
    state.counters["ratio"] = double(withDead) / double(withoutDead);
}
BENCHMARK(BM_LibmodbusDeadStation)
    ->Iterations(DeadCaseIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
