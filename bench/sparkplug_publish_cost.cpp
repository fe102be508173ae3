// sparkplug_publish_bench: what the Sparkplug B edge node costs per scan of
// a plant of 100 000 variables, as orvex-host feeds it: one snapshot handed
// to the sink, then the events run until every message it made has gone to
// a private Mosquitto broker. The figure is the CPU time of the whole
// process (the sink, the node and the network thread) per scan, with none
// of the values changed, 1 % of them changed, and all of them changed. The
// node's session is up and every station's device born before the figures;
// the waits for the broker are not counted.
#include "bench_application.h"
#include "plant_peers.h"
#include "publish_plant.h"

#include "app/sparkplug_sink.h"

#include <orvex/line.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace orvexbench;

constexpr int DrainSliceMs = 5;
constexpr int DrainTimeoutMs = 60000;

// The plant with every station answering, so that each one's device is born.
orvex::Snapshot AnsweringPlant()
{
    orvex::Snapshot s = PublishPlant(QDateTime::currentMSecsSinceEpoch());
    for (int station = 1; station <= PlantStations; ++station) {
        orvex::StationHealth h;
        h.station = station;
        h.state = orvex::StationState::Online;
        s.stations.append(h);
    }
    return s;
}

// The stations with a variable whose value differs between the two.
quint64 StationsMoved(const orvex::Snapshot &a, const orvex::Snapshot &b)
{
    QSet<int> stations;
    for (int i = 0; i < int(a.variables.size()); ++i) {
        if (a.variables[i].bytes != b.variables[i].bytes)
            stations.insert(a.variables[i].station);
    }
    return quint64(stations.size());
}

struct EdgeNode {
    PrivateBroker broker;
    orvex::LineHost host;
    std::unique_ptr<SparkplugSink> sink;
    orvex::Snapshot base;
    QTimer tick; // bounds each wait for events, so that the check comes again

    bool start(QString *error)
    {
        if (!broker.start(error))
            return false;
        sink = std::make_unique<SparkplugSink>(host);
        SparkplugOptions options;
        options.broker.host = QStringLiteral("127.0.0.1");
        options.broker.port = broker.port();
        options.group = QStringLiteral("bench");
        options.node = QStringLiteral("plant");
        if (!sink->start(options, std::nullopt, error))
            return false;
        const QDeadlineTimer live(DrainTimeoutMs);
        while (!sink->node().statistics().live && !live.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, DrainSliceMs);
        if (!sink->node().statistics().live) {
            *error = QStringLiteral("no session with the broker");
            return false;
        }
        base = AnsweringPlant();
        tick.start(DrainSliceMs);
        return true;
    }

    // The CPU time of handing the snapshot to the sink and of the events
    // until the broker has taken everything it made; -1 when that takes
    // longer than the timeout or the session ended.
    double scan(const orvex::Snapshot &s)
    {
        const double cpu = ScanCpu([&] { sink->onSnapshot(s); },
                                   [&] { return sink->node().outstanding() == 0; }, DrainTimeoutMs);
        return sink->node().statistics().live ? cpu : -1;
    }
};

// Scans that alternate between the plant as it is and the plant with the
// share of variables changed, each scan against the one before: every
// changed value goes out in its device's DDATA.
void BM_SparkplugPublishScan100k(benchmark::State &state)
{
    App();
    EdgeNode *n = StartedOnce<EdgeNode>(state);
    if (!n)
        return;
    const TimedScan scan = [n](const orvex::Snapshot &s) { return n->scan(s); };
    orvex::Snapshot moved;
    if (!WarmUp(state, n->base, scan, &moved))
        return;
    const quint64 before = n->sink->node().statistics().messages;
    if (!TimeAlternatingScans(state, n->base, moved, scan))
        return;
    // Each scan moves back what the one before moved: one DDATA for each
    // station it changed.
    const quint64 sent = n->sink->node().statistics().messages - before;
    const quint64 expected = quint64(state.iterations()) * StationsMoved(n->base, moved);
    if (sent != expected) {
        state.SkipWithError(qPrintable(
            QStringLiteral("%1 messages sent where %2 were due").arg(sent).arg(expected)));
        return;
    }
    state.counters["variables"] = PlantVariables;
}
BENCHMARK(BM_SparkplugPublishScan100k)->Apply(AtChangedShares);

} // namespace
