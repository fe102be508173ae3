// mqtt_publish_bench: what the MQTT publisher costs per scan of a plant of
// 100 000 variables, as orvex-host feeds it: one snapshot handed to the sink,
// then the events run until every message it made has gone to a private
// Mosquitto broker. The figure is the CPU time of the whole process (the
// sink, the gateway and the network thread) per scan, with none of the
// values changed, 1 % of them changed, and all of them changed. The waits
// between the pieces of work (the broker taking messages) are not counted,
// nor is the check of whether everything went out.
#include "bench_application.h"
#include "plant_peers.h"
#include "publish_plant.h"

#include "app/mqtt_sink.h"

#include <orvex/line.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace orvexbench;

constexpr int Variables = PlantVariables;
constexpr int Stations = PlantStations;
constexpr int DrainSliceMs = 5;
constexpr int DrainTimeoutMs = 60000;

struct Publisher {
    PrivateBroker broker;
    orvex::LineHost host;
    std::unique_ptr<MqttSink> sink;
    orvex::Snapshot base;
    QTimer tick; // bounds each wait for events, so that the check comes again

    // discovery: a discovery config for every variable besides, each saying
    // whether the line takes writes of it, as the kit's declared list tells.
    bool start(QString *error, bool discovery = false)
    {
        if (!broker.start(error) || (discovery && !declare(error)))
            return false;
        sink = std::make_unique<MqttSink>(host);
        MqttOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = broker.port();
        options.prefix = QStringLiteral("orvex/bench");
        if (discovery)
            options.discoveryPrefix = QStringLiteral("homeassistant");
        if (!sink->start(options, QStringLiteral("bench"), error))
            return false;
        const QDeadlineTimer connected(DrainTimeoutMs);
        while (!sink->gateway().isConnected() && !connected.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, DrainSliceMs);
        if (!sink->gateway().isConnected()) {
            *error = QStringLiteral("no connection to the broker");
            return false;
        }
        base = PublishPlant(QDateTime::currentMSecsSinceEpoch());
        tick.start(DrainSliceMs);
        return true;
    }

    bool declare(QString *error)
    {
        orvex::DriverSettings driver;
        driver.library = QStringLiteral(ORVEX_BENCH_LIBRARY);
        QList<orvex::VariableSpec> specs;
        specs.reserve(Variables);
        for (int i = 0; i < Variables; ++i)
            specs.append(orvex::VariableSpec(QStringLiteral("v%1").arg(i), orvex::WordArea,
                                             QString::number(i / Stations * 2), 1,
                                             1 + i % Stations));
        return host.loadDriver(driver, error) && host.declareVariables(specs, error);
    }

    // The CPU time of handing the snapshot to the sink and of the events
    // until the broker has taken everything it made; -1 when that takes
    // longer than the timeout.
    double scan(const orvex::Snapshot &s)
    {
        return ScanCpu([&] { sink->onSnapshot(s); }, [&] { return drained(); }, DrainTimeoutMs);
    }

    bool drained() const
    {
        const MqttStatistics s = sink->gateway().statistics();
        return s.waiting == 0 && sink->gateway().outstanding() == 0;
    }
};

// Scans that alternate between the plant as it is and the plant with the
// share of variables changed, each scan against the one before.
void BM_MqttPublishScan100k(benchmark::State &state)
{
    App();
    Publisher *p = StartedOnce<Publisher>(state);
    if (!p)
        return;
    const TimedScan scan = [p](const orvex::Snapshot &s) { return p->scan(s); };
    orvex::Snapshot moved;
    if (!WarmUp(state, p->base, scan, &moved) || !TimeAlternatingScans(state, p->base, moved, scan))
        return;
    // No counter that is 0 in every run: its spread over the repetitions
    // would be written as NaN, which is no JSON.
    state.counters["variables"] = Variables;
}
BENCHMARK(BM_MqttPublishScan100k)->Apply(AtChangedShares);

} // namespace

// A start with discovery on: the first scan announces every variable (its
// config and its value), the CPU time until the broker has all of it.
void BM_MqttFirstScanWithDiscovery100k(benchmark::State &state)
{
    App();
    for (auto _ : state) {
        Publisher p;
        QString error;
        if (!p.start(&error, true)) {
            state.SkipWithError(qPrintable(QStringLiteral("setup: ") + error));
            return;
        }
        const double cpu = p.scan(p.base);
        if (cpu < 0) {
            state.SkipWithError("the broker did not take the first scan's messages in time");
            return;
        }
        state.SetIterationTime(cpu);
        state.counters["messages"] = double(p.sink->gateway().statistics().published);
    }
}
BENCHMARK(BM_MqttFirstScanWithDiscovery100k)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A clean stop after a scan of good values: every value sent again as stale
// before the tool's own state goes offline. The wall time of the stop; an
// error when any value was left unsent.
void BM_MqttCleanStop100k(benchmark::State &state)
{
    App();
    for (auto _ : state) {
        Publisher p;
        QString error;
        if (!p.start(&error) || p.scan(p.base) < 0) {
            state.SkipWithError(qPrintable(QStringLiteral("setup: ") + error));
            return;
        }
        const quint64 before = p.sink->gateway().statistics().published;
        const auto t0 = std::chrono::steady_clock::now();
        p.sink->stop();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const MqttStatistics after = p.sink->gateway().statistics();
        const quint64 stale = after.published - before;
        if (stale < quint64(Variables) || after.waiting > 0) {
            state.SkipWithError(
                qPrintable(QStringLiteral("the clean stop sent %1 of %2 values stale")
                               .arg(stale)
                               .arg(Variables)));
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["stale_sent"] = double(stale);
    }
}
BENCHMARK(BM_MqttCleanStop100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
