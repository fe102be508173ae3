// orvex-plc-sim: serves simulated PLC stations on an existing device path
// (one end of a socat pty pair, or a serial port) until SIGINT or SIGTERM.
//
//   orvex-plc-sim --device PATH [--stations 1,2] [--live] [--baud N]
//
// --live makes stations 1 and 2 move (see live_values.h for the words).
#include "sim/live_values.h"
#include "sim/rtu_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

constexpr int LiveTickMs = 100;
constexpr int NsPerMs = 1000000;

bool ParseStations(const QString &text, std::vector<int> *stations)
{
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok, 10);
        if (!ok || id < 1 || id > orvexsim::RtuServer::MaxStation)
            return false;
        stations->push_back(id);
    }
    return !stations->empty();
}

// Waits for SIGINT or SIGTERM, ticking the live values meanwhile when given.
void WaitForStop(const sigset_t &stopSignals, orvexsim::LiveValues *live)
{
    const timespec tick{0, long(LiveTickMs) * NsPerMs};
    for (;;) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM)
            return;
        if (live)
            live->tick();
    }
}

int Fail(const QString &text)
{
    QTextStream(stderr) << "orvex-plc-sim: " << text << '\n';
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Block the stop signals before any thread starts, so only sigtimedwait
    // takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-plc-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Modbus RTU PLC stations on a device."));
    parser.addHelpOption();
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Device path to serve."), QStringLiteral("PATH"));
    const QCommandLineOption stationList(QStringLiteral("stations"),
                                         QStringLiteral("Station numbers, comma separated."),
                                         QStringLiteral("LIST"), QStringLiteral("1,2"));
    const QCommandLineOption live(QStringLiteral("live"),
                                  QStringLiteral("Make stations 1 and 2 change over time."));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Line speed."),
                                  QStringLiteral("N"), QStringLiteral("115200"));
    parser.addOptions({device, stationList, live, baud});
    parser.process(app);

    if (!parser.isSet(device))
        return Fail(QStringLiteral("--device PATH is required"));
    std::vector<int> stations;
    if (!ParseStations(parser.value(stationList), &stations))
        return Fail(QStringLiteral("bad --stations list: ") + parser.value(stationList));
    bool baudOk = false;
    const int baudRate = parser.value(baud).toInt(&baudOk, 10);
    if (!baudOk || baudRate <= 0)
        return Fail(QStringLiteral("bad --baud: ") + parser.value(baud));

    orvexsim::RtuServer server(stations);
    server.setBaudRate(baudRate);
    QString error;
    if (!server.startOnDevice(parser.value(device), &error))
        return Fail(error);
    orvexsim::LiveValues values(server);
    WaitForStop(stopSignals, parser.isSet(live) ? &values : nullptr);
    server.stop();
    return 0;
}
