// paced_host_bench: the Orvex rows of the paced-line table. The host tool's
// own loop (ExchangeLoop over the RTU transport, the station-health gate,
// the failure count reset as LoopRunner does it) drives the driver against
// the simulated PLC on its paced line, polling the blocks of paced_blocks.h
// that libmodbus's reference (paced_reference_bench) polls too.
//
// BM_OrvexPacedScan/<baud>: one iteration is one scan of WireScanBlocks; its
// wall time beside the computed wire time of the same requests (counters
// wire_s, scan_s, ratio = scan_s / wire_s).
//
// BM_OrvexDeadStation/<demote>: stations 1..8 with 8 dead, at the tool's
// default two retries, against stations 1..7 alone: the period between
// updates of the healthy stations' values with and without the dead one
// (counters with_dead_s, without_dead_s, ratio). With demotion (1), at the
// tool's defaults, the time with the dead station is the mean over the scans
// of one whole first period off scan, the probe that ends it included (the
// worst window: later periods are longer); without it (0) every scan pays
// the dead station's timeouts.
#include "linked_driver.h"
#include "paced_blocks.h"
#include "paced_counters.h"

#include "line/line.h"
#include "loop/driver_api.h"
#include "loop/exchange_loop.h"
#include "loop/line_settings.h"
#include "loop/station_health.h"
#include "modbus/result_codes.h"
#include "sim/paced_line.h"
#include "units/time_units.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace orvexbench;

constexpr double UsPerSecond = double(MicrosecondsPerSecond);
constexpr int HealthyScans = 3;
constexpr int DefaultRetries = 2;
constexpr int MaxBlock = 125;
constexpr qint64 HealthyTimeoutUs = 1000 * MicrosecondsPerMs;
// The measured window with demotion: the first period off scan and its probe.
constexpr qint64 DemotedWindowUs = DemotionSettings().demoteForUs + 1;
constexpr int WarmUpScans = 3;

// The driver's address text of a block's first wire address.
HostVar VarOf(const PacedBlock &block, int station)
{
    HostVar v;
    v.station = quint8(station);
    if (block.function == PacedFunction::ReadInputRegisters) {
        v.areaType = quint8(orvex::WordArea);
        v.addressText = QString::number((block.address - FirstWord) * orvex::WordAddressTextStep);
    } else {
        v.areaType = quint8(orvex::InputBitArea);
        v.addressText = QStringLiteral("%1.0").arg((block.address - FirstInput) / BitsPerReplyByte);
    }
    v.count = block.quantity;
    return v;
}

// The driver, the host loop and the paced line it polls.
struct HostRig {
    ComInfo info;
    DriverApi api = LinkedDriver();
    std::unique_ptr<orvexsim::PacedLine> line;
    std::unique_ptr<Line> hostLine;
    SteadyClock clock;
    std::unique_ptr<ExchangeLoop> loop;
    std::unique_ptr<StationHealthPolicy> health;
    int blocks = 0;
    QString error;

    HostRig(int baud, int stations, qint64 timeoutUs, const DemotionSettings &demotion)
    {
        std::vector<int> ids;
        for (int id = 1; id <= stations; ++id)
            ids.push_back(id);
        line = std::make_unique<orvexsim::PacedLine>(ids, PacedTiming(baud));
        if (!line->start(&error))
            return;
        hostLine = MakeDescriptorLine(line->hostFd());
        // The tool's own settings for a serial line of this speed: the
        // silence of 3.5 characters, the default gap and late guard.
        orvex::LineSettings settings = orvex::LineSettings::serial(QString(), baud);
        settings.timeoutMs = int(timeoutUs / MicrosecondsPerMs);
        loop = std::make_unique<ExchangeLoop>(api, *hostLine, clock, ExchangeSettingsOf(settings));
        health = std::make_unique<StationHealthPolicy>(clock, demotion);
        loop->setGate(health.get());
        info.maxBlockLength = MaxBlock;
        info.defaultStation = 1;
        info.retryLimit = DefaultRetries;
        info.multiStation = 1;
        api.SetComInfo(&info);
    }
    bool ok() const { return error.isEmpty(); }

    template <size_t N> void declare(const PacedBlock (&list)[N], int firstStation, int lastStation)
    {
        QList<HostVar> vars;
        for (int station = firstStation; station <= lastStation; ++station) {
            for (const PacedBlock &block : list)
                vars.append(VarOf(block, station));
        }
        api.ReCreatReadVarList(vars);
        blocks = int(vars.size());
    }

    // One scan: every block ended once (answered or given up). The good
    // replies of the scan go to *good.
    void scan(int *good)
    {
        for (int ended = 0; ended < blocks;) {
            ExchangeRecord r;
            if (!loop->step(&r))
                continue;
            health->record(r);
            const ResultClass verdict = ClassifyResult(r.resultCode).kind;
            if (verdict == ResultClass::Good)
                info.failureCount = 0;
            if (verdict != ResultClass::Retry)
                ++ended;
            if (verdict == ResultClass::Good)
                ++*good;
        }
    }
};

void BM_OrvexPacedScan(benchmark::State &state)
{
    const int baud = int(state.range(0));
    HostRig rig(baud, WireScanStation, HealthyTimeoutUs, DemotionSettings());
    if (!rig.ok()) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    rig.declare(WireScanBlocks, WireScanStation, WireScanStation);
    int good = 0;
    rig.scan(&good); // the first scan opens the line's rhythm
    good = 0;
    qint64 total = 0;
    for (auto _ : state) {
        const qint64 start = rig.clock.nowUs();
        rig.scan(&good);
        const qint64 us = rig.clock.nowUs() - start;
        total += us;
        state.SetIterationTime(double(us) / UsPerSecond);
    }
    if (good != int(state.iterations()) * rig.blocks) {
        state.SkipWithError("a block of the healthy station failed");
        return;
    }
    SetPacedScanCounters(state, double(total) / double(state.iterations()) / UsPerSecond, baud);
}
BENCHMARK(BM_OrvexPacedScan)->Apply(PacedScanRows);

// Mean scan time over scans until at least windowUs have passed (one scan at least).
double MeanScanSeconds(HostRig &rig, qint64 windowUs, int *good)
{
    const qint64 start = rig.clock.nowUs();
    int scans = 0;
    do {
        rig.scan(good);
        ++scans;
    } while (rig.clock.nowUs() - start < windowUs);
    return double(rig.clock.nowUs() - start) / double(scans) / UsPerSecond;
}

void BM_OrvexDeadStation(benchmark::State &state)
{
    const bool demote = state.range(0) != 0;
    DemotionSettings demotion;
    demotion.enabled = demote;
    const qint64 timeoutUs = qint64(DeadCaseTimeoutMs) * MicrosecondsPerMs;
    HostRig with(DeadCaseBaud, DeadCaseStations, timeoutUs, demotion);
    if (!with.ok()) {
        state.SkipWithError(with.error.toStdString().c_str());
        return;
    }
    orvexsim::StationBehaviour dead;
    dead.dead = true;
    with.line->setBehaviour(DeadStation, dead);
    with.declare(StationScanBlocks, 1, DeadStation);
    int good = 0;
    for (int k = 0; k < WarmUpScans; ++k)
        with.scan(&good); // the dead station is found out and taken off scan
    double withDead = 0, withoutDead = 0;
    good = 0;
    int healthyScans = 0;
    for (auto _ : state) {
        const double s = MeanScanSeconds(with, demote ? DemotedWindowUs : 0, &good);
        withDead += s;
        state.SetIterationTime(s);
    }
    // The healthy line on its own: the same stations less the dead one.
    with.declare(StationScanBlocks, 1, DeadStation - 1);
    int healthyGood = 0;
    for (int k = 0; k < HealthyScans; ++k) {
        withoutDead += MeanScanSeconds(with, 0, &healthyGood);
        ++healthyScans;
    }
    if (healthyGood != healthyScans * with.blocks) {
        state.SkipWithError("a healthy station failed");
        return;
    }
    const double iterations = double(state.iterations());
    state.counters["with_dead_s"] = withDead / iterations;
    state.counters["without_dead_s"] = withoutDead / double(healthyScans);
    state.counters["ratio"] = (withDead / iterations) / (withoutDead / double(healthyScans));
}
BENCHMARK(BM_OrvexDeadStation)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
