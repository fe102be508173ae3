// mqtt_publish_bench: what the MQTT publisher costs per scan of a plant of
// 100 000 variables, as orvex-host feeds it: one snapshot handed to the sink,
// then the events run until every message it made has gone to a private
// Mosquitto broker. The figure is the CPU time of the whole process (the
// sink, the gateway and the network thread) per scan, with none of the
// values changed, 1 % of them changed, and all of them changed. The waits
// between the pieces of work (the broker taking messages) are not counted,
// nor is the check of whether everything went out.
#include "plant_peers.h"

#include "app/mqtt_sink.h"

#include <orvex/line.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

using namespace orvexbench;

constexpr int Variables = 100000;
constexpr int Stations = 16;
constexpr int DrainSliceMs = 5;
constexpr int DrainTimeoutMs = 60000;
constexpr int Percent = 100;

QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "mqtt_publish_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

double ProcessCpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A word as the driver leaves it: its bytes and every decoded form of them.
void SetWord(orvex::VariableSnapshot &v, int word)
{
    v.bytes = QByteArray(2, '\0');
    v.bytes[0] = char(word & 0xff);
    v.bytes[1] = char(word >> 8);
    v.values = {double(word)};
    v.texts = {QString::number(word)};
    v.integers = {qint64(word)};
    v.valueText = v.texts.front();
}

// Words over the stations, every one read well at the same time; the
// variables at the places `changed` picks hold another value.
orvex::Snapshot Plant(const std::function<bool(int)> &changed, qint64 wallMs)
{
    orvex::Snapshot s;
    s.wallClockMs = wallMs;
    s.variables.reserve(Variables);
    for (int i = 0; i < Variables; ++i) {
        orvex::VariableSnapshot v;
        v.name = QStringLiteral("v%1").arg(i);
        v.station = 1 + i % Stations;
        v.area = orvex::WordArea;
        v.address = QString::number(i / Stations * 2);
        v.type = QStringLiteral("uint16");
        v.everRead = true;
        v.quality = orvex::Quality::Good;
        v.status = QStringLiteral("ok");
        v.lastGoodWallMs = wallMs;
        SetWord(v, changed(i) ? i % 1000 + 1000 : i % 1000);
        s.variables.append(v);
    }
    return s;
}

struct Publisher {
    PrivateBroker broker;
    orvex::LineHost host;
    std::unique_ptr<MqttSink> sink;
    orvex::Snapshot base;
    QTimer tick; // bounds each wait for events, so that the check comes again

    bool start(QString *error)
    {
        if (!broker.start(error))
            return false;
        sink = std::make_unique<MqttSink>(host);
        MqttOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = broker.port();
        options.prefix = QStringLiteral("orvex/bench");
        if (!sink->start(options, QStringLiteral("bench"), error))
            return false;
        const QDeadlineTimer connected(DrainTimeoutMs);
        while (!sink->gateway().isConnected() && !connected.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, DrainSliceMs);
        if (!sink->gateway().isConnected()) {
            *error = QStringLiteral("no connection to the broker");
            return false;
        }
        base = Plant([](int) { return false; }, QDateTime::currentMSecsSinceEpoch());
        tick.start(DrainSliceMs);
        return true;
    }

    // The CPU time of handing the snapshot to the sink and of the events
    // until the broker has taken everything it made; -1 when that takes
    // longer than the timeout.
    double scan(const orvex::Snapshot &s)
    {
        const double t0 = ProcessCpuNow();
        sink->onSnapshot(s);
        double cpu = ProcessCpuNow() - t0;
        const QDeadlineTimer deadline(DrainTimeoutMs);
        while (!drained()) {
            if (deadline.hasExpired())
                return -1;
            // Waits for the next event (a delivery, the tick) without spinning.
            const double t1 = ProcessCpuNow();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            cpu += ProcessCpuNow() - t1;
        }
        return cpu;
    }

    bool drained() const
    {
        const MqttStatistics s = sink->gateway().statistics();
        return s.waiting == 0 && sink->gateway().outstanding() == 0;
    }
};

Publisher *Started(benchmark::State &state)
{
    App();
    static std::unique_ptr<Publisher> publisher;
    static QString failure;
    if (!publisher && failure.isEmpty()) {
        auto p = std::make_unique<Publisher>();
        if (p->start(&failure))
            publisher = std::move(p);
    }
    if (!publisher)
        state.SkipWithError(qPrintable(QStringLiteral("setup: ") + failure));
    return publisher.get();
}

// Scans that alternate between the plant as it is and the plant with the
// share of variables changed, each scan against the one before.
void BM_MqttPublishScan100k(benchmark::State &state)
{
    Publisher *p = Started(state);
    if (!p)
        return;
    const int percent = int(state.range(0));
    const int every = percent > 0 ? Percent / percent : 0;
    const orvex::Snapshot other =
        Plant([every](int i) { return every > 0 && i % every == 0; }, p->base.wallClockMs);
    // Every topic's first message, outside the figures.
    if (p->scan(p->base) < 0 || p->scan(other) < 0 || p->scan(p->base) < 0) {
        state.SkipWithError("the broker did not take the first messages");
        return;
    }
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const double cpu = p->scan(percent > 0 && flip ? other : p->base);
        if (cpu < 0) {
            state.SkipWithError("the broker did not take a scan's messages in time");
            return;
        }
        state.SetIterationTime(cpu);
    }
    state.counters["changed_per_scan"] = double(Variables / Percent * percent);
    state.counters["variables"] = Variables;
}
BENCHMARK(BM_MqttPublishScan100k)
    ->ArgName("changed_percent")
    ->Arg(0)
    ->Arg(1)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
