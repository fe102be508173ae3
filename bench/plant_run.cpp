// plant_run_bench: orvex-host as a plant runs it, every output on, measured
// from outside as a process: 16 stations of orvex-plc-sim (values moving) on
// a pty, one scan a second (--poll-delay 1000), --json to /dev/null, --log
// to a JSON-lines file, --http with one WebSocket client taking every push
// (in binary frames, as the page asks),
// and --mqtt to a private Mosquitto. The figures are the tool's CPU time per
// second of the window over one core, its resident memory at the end and
// how much it grew over the window (a queue that grows shows there), at
// 1 000, 10 000 and 100 000 variables, so the cost per variable can be seen
// not to grow.
//
// Beside it, Modbus TCP against a zero-latency libmodbus server (10 units x
// 100 registers): orvex-host polling it for a window of scans, and a
// libmodbus client doing the same reads, requests per second and CPU per
// request each.
#include "bench_application.h"
#include "plant_peers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <QtWebSockets/QWebSocket>

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <thread>

namespace {

using namespace orvexbench;

constexpr int PlantStations = 16;
constexpr double WindowSeconds = 10;
constexpr int StartupTimeoutMs = 90000;
constexpr int WarmupSnapshots = 3;
constexpr int EventSliceMs = 20;
constexpr int Units = 10;
constexpr int RegistersPerUnit = 100;
constexpr double TcpWindowSeconds = 1;
constexpr int TcpWarmupMs = 500;
// Where the native map reads word 0 of area 3: the request's address field
// carries 30101.
constexpr int FirstRegister = 30101;

QString Program(const char *path)
{
    return QString::fromUtf8(path);
}

// Words over the stations, each station's own from index 0 up.
bool WriteVariables(const QString &path, int count, int stations)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        QJsonObject o;
        o[QLatin1String("name")] = QStringLiteral("v%1").arg(i);
        o[QLatin1String("station")] = 1 + i % stations;
        o[QLatin1String("area")] = 3;
        o[QLatin1String("address")] = QString::number(i / stations * 2);
        entries.append(o);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(QJsonDocument(entries).toJson(QJsonDocument::Compact)) > 0;
}

// The scan count of a pushed snapshot: its "scan" key, or -1.
qint64 ScanOf(const QByteArray &message)
{
    static const QByteArray key = QByteArrayLiteral("\"scan\":");
    const qsizetype at = message.indexOf(key);
    if (at < 0)
        return -1;
    qsizetype end = at + key.size();
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message.at(end))))
        ++end;
    return message.mid(at + key.size(), end - at - key.size()).toLongLong();
}

// Takes the push as the page does: UTF-8 JSON in binary frames.
struct WebClient {
    QWebSocket socket;
    qint64 snapshots = 0;
    qint64 lastScan = -1;
    explicit WebClient(quint16 port)
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &m) {
            if (!m.endsWith("\"type\":\"snapshot\"}"))
                return;
            ++snapshots;
            lastScan = ScanOf(m);
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?frames=binary").arg(port)));
    }
};

void Pump(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, EventSliceMs);
}

bool PumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, EventSliceMs);
    }
    return true;
}

void BM_PlantEveryOutputOn(benchmark::State &state)
{
    App();
    const int variables = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString vars = dir.filePath(QStringLiteral("vars.json"));
        QString error;
        SimulatedPlant plant;
        PrivateBroker broker;
        if (!WriteVariables(vars, variables, PlantStations) ||
            !plant.start(Program(ORVEX_BENCH_PLC_SIM), PlantStations, &error) ||
            !broker.start(&error)) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("setup") : error));
            return;
        }
        const quint16 http = FreeTcpPort();
        Peer host;
        const QStringList arguments{QStringLiteral("--port"),
                                    plant.hostEnd(),
                                    QStringLiteral("--vars"),
                                    vars,
                                    QStringLiteral("--json"),
                                    QStringLiteral("--log"),
                                    dir.filePath(QStringLiteral("scans.jsonl")),
                                    QStringLiteral("--log-rotate"),
                                    QStringLiteral("64"),
                                    QStringLiteral("--http"),
                                    QString::number(http),
                                    QStringLiteral("--mqtt"),
                                    QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()),
                                    QStringLiteral("--poll-delay"),
                                    QStringLiteral("1000")};
        if (!host.start(Program(ORVEX_BENCH_HOST), arguments, &error) ||
            !WaitForTcpListener(http, StartupTimeoutMs)) {
            state.SkipWithError(error.isEmpty() ? "the web view did not come up"
                                                : qPrintable(error));
            return;
        }
        WebClient web(http);
        // A few snapshots in: started, the first scans' allocations made and
        // every topic's first message gone to the broker.
        if (!PumpUntil([&] { return web.snapshots >= WarmupSnapshots; }, StartupTimeoutMs)) {
            state.SkipWithError("no snapshot reached the WebSocket client");
            return;
        }
        const qint64 pid = host.pid();
        const double cpu0 = ProcessCpuSeconds(pid);
        const double rss0 = ProcessRssMb(pid);
        const qint64 scan0 = web.lastScan;
        QElapsedTimer window;
        window.start();
        Pump(int(WindowSeconds * 1000));
        const double seconds = double(window.nsecsElapsed()) / 1e9;
        const double cpu1 = ProcessCpuSeconds(pid);
        const double rss1 = ProcessRssMb(pid);
        const double peak = ProcessPeakRssMb(pid);
        const qint64 scans = web.lastScan - scan0;
        if (!host.running() || cpu0 < 0 || cpu1 < 0 || scans <= 0) {
            state.SkipWithError("orvex-host stopped, or no scan in the window");
            return;
        }
        state.SetIterationTime(seconds);
        const double cpu = cpu1 - cpu0;
        state.counters["cpu_per_core"] = cpu / seconds;
        state.counters["rss_mb"] = rss1;
        state.counters["peak_rss_mb"] = peak;
        state.counters["rss_growth_mb"] = rss1 - rss0;
        state.counters["scans_per_s"] = double(scans) / seconds;
        state.counters["cpu_per_scan_s"] = cpu / double(scans);
        state.counters["ns_per_variable_scan"] = cpu / double(scans) / variables * 1e9;
        state.counters["window_s"] = seconds;
        state.counters["variables"] = variables;
    }
}
BENCHMARK(BM_PlantEveryOutputOn)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A libmodbus server that answers every unit at once from one register
// table, until stopped.
class ZeroLatencyServer {
public:
    bool start(QString *error)
    {
        port_ = FreeTcpPort();
        ctx_ = modbus_new_tcp("127.0.0.1", port_);
        map_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0, FirstRegister, RegistersPerUnit);
        listener_ = ctx_ && map_ ? modbus_tcp_listen(ctx_, 1) : -1;
        if (listener_ < 0) {
            *error = QStringLiteral("libmodbus server: %1")
                         .arg(QString::fromUtf8(modbus_strerror(errno)));
            return false;
        }
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    // One client after the other: each is served until it goes.
    void serve()
    {
        while (!stop_) {
            if (modbus_tcp_accept(ctx_, &listener_) < 0)
                return;
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            for (;;) {
                const int n = modbus_receive(ctx_, query);
                if (n > 0)
                    modbus_reply(ctx_, query, n, map_);
                else if (n < 0)
                    break;
            }
            modbus_close(ctx_);
        }
    }
    ~ZeroLatencyServer()
    {
        stop_ = true;
        if (listener_ >= 0)
            ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (map_)
            modbus_mapping_free(map_);
        if (ctx_)
            modbus_free(ctx_);
    }
    quint16 port() const { return port_; }

private:
    quint16 port_ = 0;
    modbus_t *ctx_ = nullptr;
    modbus_mapping_t *map_ = nullptr;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double ThreadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The sum of every station's exchanges in a --json line, or -1.
double Exchanges(const QByteArray &line)
{
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const QJsonArray stations =
        o.value(QLatin1String("stats")).toObject().value(QLatin1String("stations")).toArray();
    if (stations.isEmpty())
        return -1;
    double total = 0;
    for (const QJsonValue &s : stations)
        total += s.toObject().value(QLatin1String("exchanges")).toDouble();
    return total;
}

// The last whole line of the file so far.
QByteArray LastLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray all = f.readAll();
    const int end = all.lastIndexOf('\n');
    if (end <= 0)
        return QByteArray();
    return all.mid(all.lastIndexOf('\n', end - 1) + 1, end - all.lastIndexOf('\n', end - 1) - 1);
}

void BM_ModbusTcpOrvex(benchmark::State &state)
{
    App();
    for (auto _ : state) {
        QString error;
        ZeroLatencyServer server;
        QTemporaryDir dir;
        const QString vars = dir.filePath(QStringLiteral("vars.json"));
        const QString out = dir.filePath(QStringLiteral("out.jsonl"));
        // The words of area 3 are read by function 4, the server's input registers.
        QJsonArray entries;
        for (int u = 1; u <= Units; ++u) {
            for (int r = 0; r < RegistersPerUnit; ++r) {
                QJsonObject o;
                o[QLatin1String("name")] = QStringLiteral("u%1r%2").arg(u).arg(r);
                o[QLatin1String("station")] = u;
                o[QLatin1String("area")] = 3;
                o[QLatin1String("address")] = QString::number(r * 2);
                entries.append(o);
            }
        }
        QFile f(vars);
        if (!server.start(&error) || !f.open(QIODevice::WriteOnly) ||
            f.write(QJsonDocument(entries).toJson(QJsonDocument::Compact)) <= 0) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("setup") : error));
            return;
        }
        f.close();
        Peer host;
        // As fast as the line goes (--every 0: a TCP line is otherwise read
        // once a second), ten snapshots a second, as a plant's outputs want
        // them: the line's exchanges are what is measured, not a JSON line
        // per scan.
        if (!host.start(Program(ORVEX_BENCH_HOST),
                        {QStringLiteral("--modbus-tcp"),
                         QStringLiteral("127.0.0.1:%1").arg(server.port()),
                         QStringLiteral("--vars"), vars, QStringLiteral("--every"),
                         QStringLiteral("0"), QStringLiteral("--json"),
                         QStringLiteral("--snapshot-interval"), QStringLiteral("100")},
                        &error, out)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const qint64 pid = host.pid();
        // Started once its first line is out, then a moment more for the
        // connection and the first scans.
        QDeadlineTimer started(StartupTimeoutMs);
        while (Exchanges(LastLine(out)) < 0 && !started.hasExpired())
            QThread::msleep(EventSliceMs);
        QThread::msleep(TcpWarmupMs);
        const double cpu0 = ProcessCpuSeconds(pid);
        const double exchanges0 = Exchanges(LastLine(out));
        QElapsedTimer window;
        window.start();
        QThread::msleep(int(TcpWindowSeconds * 1000));
        const double cpu1 = ProcessCpuSeconds(pid);
        const double exchanges1 = Exchanges(LastLine(out));
        const double seconds = double(window.nsecsElapsed()) / 1e9;
        if (exchanges0 < 0 || exchanges1 <= exchanges0 || cpu1 < 0) {
            state.SkipWithError("orvex-host made no requests in the window");
            return;
        }
        const double requests = exchanges1 - exchanges0;
        state.SetIterationTime(seconds);
        state.counters["requests_per_s"] = requests / seconds;
        state.counters["cpu_per_request_us"] = (cpu1 - cpu0) / requests * 1e6;
    }
}
BENCHMARK(BM_ModbusTcpOrvex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ModbusTcpLibmodbus(benchmark::State &state)
{
    for (auto _ : state) {
        QString error;
        ZeroLatencyServer server;
        if (!server.start(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        modbus_t *client = modbus_new_tcp("127.0.0.1", server.port());
        if (!client || modbus_connect(client) != 0) {
            state.SkipWithError("libmodbus client: no connection");
            if (client)
                modbus_free(client);
            return;
        }
        uint16_t words[RegistersPerUnit];
        double requests = 0;
        bool failed = false;
        const double cpu0 = ThreadCpuSeconds();
        QElapsedTimer window;
        window.start();
        while (!failed && window.nsecsElapsed() < qint64(TcpWindowSeconds * 1e9)) {
            for (int u = 1; u <= Units && !failed; ++u) {
                modbus_set_slave(client, u);
                failed = modbus_read_input_registers(client, FirstRegister, RegistersPerUnit,
                                                     words) != RegistersPerUnit;
                ++requests;
            }
        }
        const double cpu = ThreadCpuSeconds() - cpu0;
        const double seconds = double(window.nsecsElapsed()) / 1e9;
        modbus_close(client);
        modbus_free(client);
        if (failed) {
            state.SkipWithError("libmodbus client: a read failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["requests_per_s"] = requests / seconds;
        state.counters["cpu_per_request_us"] = cpu / requests * 1e6;
    }
}
BENCHMARK(BM_ModbusTcpLibmodbus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
