// A stand-in line for the gateway's process tests: a gateway fed with
// synthetic values that change every scan, and a write handler that plays
// the PLC. Each variable k of station s holds scan * (k + 1) + s * 1000
// until a write sets it; written values stay. Prints "write STATION NAME
// VALUE" for each write it takes, and its statistics as one JSON line when
// it ends (on SIGTERM or SIGINT, or after --scans).
#include "publish/mqtt_command_line.h"
#include "publish/mqtt_gateway.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// Two timers run in one Qt event loop: the first publishes a scan of made-up values to the
// gateway, the second looks at a stop flag. Signals and the scan limit both end the run by setting
// that flag, and the poll then quits the loop. The write handler stores accepted values in the
// same line state the scan reads, so a written value shows from the next scan on. Options are read
// and the gateway started before the first scan, and the statistics are printed after the gateway
// has stopped.
std::atomic<bool> g_stopWanted{false};
constexpr int SignalPollMs = 20;

// Does no more than store the flag, because a signal handler may not call into Qt or print. The
// poll timer in main acts on it within about SignalPollMs.
void OnSignal(int)
{
    g_stopWanted.store(true);
}

// Shared by reference between Scan and the write handler. Writes are keyed by station and name, so
// the same name at two stations holds two separate values.
struct Line {
    int stations = 2;
    QStringList names;
    QMap<QPair<int, QString>, QJsonValue> written;
    qint64 scan = 0;
};

// k must be a valid index into line.names. A written value wins over the computed one for the rest
// of the run.
QJsonValue ValueOf(const Line &line, int station, int k)
{
    const auto it = line.written.constFind({station, line.names[k]});
    if (it != line.written.constEnd())
        return *it;
    // Example: scan 5, variable 1, station 2 gives 5 * 2 + 2000 = 2010.
    return double(line.scan * (k + 1) + station * 1000);
}

void Scan(Line &line, MqttGateway &gateway)
{
    // Counted up before publishing, so the first scan is number 1 and all values of a pass share
    // one scan number and one time.
    ++line.scan;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int station = 1; station <= line.stations; ++station) {
        gateway.publishStation({station, QStringLiteral("online")});
        for (int k = 0; k < line.names.size(); ++k)
            gateway.publishValue({station,
                                  line.names[k],
                                  ValueOf(line, station, k),
                                  QStringLiteral("good"),
                                  now,
                                  QString(),
                                  {}});
    }
}

void Print(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // Without the flush, lines written to a pipe would sit in the buffer and be lost when the
    // process is killed.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    AddMqttOptions(parser);
    parser.addOption(QCommandLineOption(QStringLiteral("line-name"), QStringLiteral("Line name."),
                                        QStringLiteral("name"), QStringLiteral("harness")));
    parser.addOption(QCommandLineOption(QStringLiteral("stations"), QStringLiteral("Stations."),
                                        QStringLiteral("n"), QStringLiteral("2")));
    parser.addOption(
        QCommandLineOption(QStringLiteral("variables"), QStringLiteral("Names, comma-separated."),
                           QStringLiteral("names"), QStringLiteral("level,count,flags")));
    parser.addOption(QCommandLineOption(QStringLiteral("interval-ms"),
                                        QStringLiteral("Time between scans."), QStringLiteral("ms"),
                                        QStringLiteral("100")));
    parser.addOption(QCommandLineOption(QStringLiteral("scans"),
                                        QStringLiteral("Scans before ending, 0: no end."),
                                        QStringLiteral("n"), QStringLiteral("0")));
    parser.process(app);

    MqttOptions options;
    bool wanted = false;
    QString error;
    if (!ReadMqttOptions(parser, parser.value(QStringLiteral("line-name")), &options, &wanted,
                         &error) ||
        !wanted) {
        // Options that cannot be read and a run without --mqtt both end here with code 2, before
        // any gateway exists.
        Print("mqtt_harness: " + (wanted ? error : QStringLiteral("--mqtt is needed")).toUtf8() +
              "\n");
        return 2;
    }
    Line line;
    line.stations = parser.value(QStringLiteral("stations")).toInt();
    line.names = parser.value(QStringLiteral("variables")).split(QLatin1Char(','));
    const qint64 scans = parser.value(QStringLiteral("scans")).toLongLong();

    MqttGateway gateway;
    // Connected before start(), so that a problem reported while starting is printed too.
    QObject::connect(&gateway, &MqttGateway::problem,
                     [](const QString &message) { Print("problem: " + message.toUtf8() + "\n"); });
    // Holds a reference to line, which is declared before the gateway and so outlives it. Each
    // path calls done once, with a reason when it refuses.
    gateway.setWriteHandler([&line](int station, const QString &name, const QJsonValue &value,
                                    const MqttGateway::WriteDone &done) {
        if (station < 1 || station > line.stations || !line.names.contains(name))
            return done(
                false,
                QStringLiteral("refused: no variable %1 at station %2").arg(name).arg(station));
        // True for JSON numbers only, so booleans and arrays are refused here even for a known
        // variable.
        if (!value.isDouble())
            return done(false, QStringLiteral("refused: %1 takes one number").arg(name));
        line.written[{station, name}] = value;
        // The value is wrapped in an array because a QJsonDocument holds only an array or an
        // object at its top: 4321 prints as [4321].
        Print("write " + QByteArray::number(station) + " " + name.toUtf8() + " " +
              QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact) + "\n");
        done(true, QString());
    });
    if (!gateway.start(options, &error)) {
        Print("mqtt_harness: " + error.toUtf8() + "\n");
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    QTimer scanTimer;
    QObject::connect(&scanTimer, &QTimer::timeout, [&] {
        Scan(line, gateway);
        // Sets the flag instead of quitting, so a run ended by its scan limit stops the same way
        // as one ended by a signal.
        if (scans > 0 && line.scan >= scans)
            g_stopWanted.store(true);
    });
    scanTimer.start(parser.value(QStringLiteral("interval-ms")).toInt());
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, [&] {
        if (g_stopWanted.load())
            app.quit();
    });
    signalPoll.start(SignalPollMs);
    // The first scan runs at once instead of one interval later, and counts towards --scans.
    Scan(line, gateway);
    app.exec();

    gateway.stop();
    // Read after stop(), so that what the stop itself sends can still be counted.
    const MqttStatistics s = gateway.statistics();
    QJsonObject stats;
    stats[QLatin1String("published")] = double(s.published);
    stats[QLatin1String("superseded")] = double(s.superseded);
    stats[QLatin1String("reconnects")] = double(s.reconnects);
    stats[QLatin1String("scans")] = double(line.scan);
    Print(QJsonDocument(stats).toJson(QJsonDocument::Compact) + "\n");
    return 0;
}
