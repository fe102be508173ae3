// orvex-plc-sim: serves simulated PLC stations on an existing device path
// (one end of a socat pty pair, or a serial port) until SIGINT or SIGTERM.
//
//   orvex-plc-sim --device PATH [--stations 1,2] [--live]
//   orvex-plc-sim [--device PATH] --baud N [--parity P] [--turnaround MS]
//                 [--dead STATION] [--late STATION:MS] [--answer-every STATION:N] ...
//
// Without --baud the stations answer at once, as fast as the device takes
// the bytes. With it they are served on a paced line (paced_line.h) that
// keeps the speed's character and silence times; without --device that line
// is a pty pair of its own, and its host end is printed on standard output.
// --live makes stations 1 and 2 move (see live_values.h for the words).
#include "sim/live_values.h"
#include "sim/paced_line.h"
#include "sim/paced_options.h"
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

int ServePaced(const std::vector<int> &stations, const orvexsim::PacedOptions &options,
               const QString &device, bool live, const sigset_t &stopSignals)
{
    orvexsim::PacedLine line(stations, options.timing, options.seed);
    line.setDefaultTurnaroundUs(options.turnaroundUs);
    for (const auto &entry : options.behaviours)
        line.setBehaviour(entry.first, entry.second);
    QString error;
    const bool started = device.isEmpty() ? line.start(&error) : line.startOnDevice(device, &error);
    if (!started)
        return Fail(error);
    if (device.isEmpty()) {
        // The one line a script reads to find the host's end.
        QTextStream(stdout) << line.hostPath() << Qt::endl;
    }
    orvexsim::LiveValues values(line.server());
    WaitForStop(stopSignals, live ? &values : nullptr);
    line.stop();
    return 0;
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
    QCoreApplication::setApplicationVersion(QLatin1String(ORVEX_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated Modbus RTU PLC stations on a device."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption device(
        QStringLiteral("device"), QStringLiteral("Device path to serve."), QStringLiteral("PATH"));
    const QCommandLineOption stationList(QStringLiteral("stations"),
                                         QStringLiteral("Station numbers, comma separated."),
                                         QStringLiteral("LIST"), QStringLiteral("1,2"));
    const QCommandLineOption live(QStringLiteral("live"),
                                  QStringLiteral("Make stations 1 and 2 change over time."));
    parser.addOptions({device, stationList, live});
    parser.addOptions(orvexsim::PacedCommandLineOptions());
    parser.process(app);

    std::vector<int> stations;
    if (!ParseStations(parser.value(stationList), &stations))
        return Fail(QStringLiteral("bad --stations list: ") + parser.value(stationList));
    orvexsim::PacedOptions paced;
    QString error;
    if (!orvexsim::ReadPacedOptions(parser, &paced, &error))
        return Fail(error);
    if (!paced.paced && !parser.isSet(device))
        return Fail(QStringLiteral("--device PATH is required (or --baud N for a pty of its own)"));
    if (paced.paced)
        return ServePaced(stations, paced, parser.isSet(device) ? parser.value(device) : QString(),
                          parser.isSet(live), stopSignals);

    orvexsim::RtuServer server(stations);
    server.setBaudRate(paced.timing.baud);
    if (!server.startOnDevice(parser.value(device), &error))
        return Fail(error);
    orvexsim::LiveValues values(server);
    WaitForStop(stopSignals, parser.isSet(live) ? &values : nullptr);
    server.stop();
    return 0;
}
