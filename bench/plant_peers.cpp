/*
 * Runs the outside processes a bench works with: a socat pty pair with a PLC simulator on one end,
 * and a mosquitto broker of its own. It also reads a process's CPU time and memory from /proc.
 * Peer::start only waits for a process to be launched, so the pty links and the broker's port are
 * polled before they are used. Set-up failures return false with a text in *error, while the /proc
 * readers return -1.
 */
#include "plant_peers.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <unistd.h>

namespace orvexbench {

namespace {

// Each wait gets this limit separately: launching socat and waiting for its two links may take up
// to 15 s in all.
constexpr int StartMs = 5000;
constexpr int StopGraceMs = 3000;
constexpr int PollMs = 10;
constexpr double KbPerMb = 1024.0;
// Fields of /proc/PID/stat after the command's closing parenthesis: utime
// and stime are the 12th and 13th of them.
constexpr int UtimeField = 11;
constexpr int StimeField = 12;

bool WaitForPath(const QString &path, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
    return true;
}

// The field is passed with its colon, so the prefix match covers the whole name. A line "VmRSS:
// 5120 kB" is cut to "5120 kB" and gives 5120. An unreadable file or an absent field gives -1.
double StatusKb(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

} // namespace

bool Peer::start(const QString &program, const QStringList &arguments, QString *error,
                 const QString &standardOutput)
{
    // Assigning a new QProcess destroys the previous one, which kills its process if that is still
    // running.
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program);
    process_->setArguments(arguments);
    process_->setStandardOutputFile(standardOutput.isEmpty() ? QProcess::nullDevice()
                                                             : standardOutput);
    // Append mode lets several peers write their errors to the one file the variable names without
    // erasing each other's.
    process_->setStandardErrorFile(qEnvironmentVariableIsSet("ORVEX_BENCH_PEER_ERRORS")
                                       ? qEnvironmentVariable("ORVEX_BENCH_PEER_ERRORS")
                                       : QProcess::nullDevice(),
                                   QIODevice::Append);
    process_->start();
    if (!process_->waitForStarted(StartMs)) {
        *error = program + QStringLiteral(": ") + process_->errorString();
        return false;
    }
    return true;
}

void Peer::stop()
{
    // A peer never started or already finished is left alone, so stop can be called repeatedly.
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    // SIGTERM lets the process clean up after itself; SIGKILL follows only if it is still running
    // after the grace time.
    process_->terminate();
    if (!process_->waitForFinished(StopGraceMs)) {
        process_->kill();
        process_->waitForFinished(StopGraceMs);
    }
}

bool SimulatedPlant::start(const QString &simProgram, int stations, QString *error)
{
    const QString plcEnd = dir_.filePath(QStringLiteral("plc"));
    if (!socat_.start(QStringLiteral("socat"),
                      {QStringLiteral("pty,raw,echo=0,link=") + plcEnd,
                       QStringLiteral("pty,raw,echo=0,link=") + hostEnd()},
                      error))
        return false;
    // socat makes its links some time after it is launched, and the simulator needs plcEnd to
    // exist when it opens the device.
    if (!WaitForPath(plcEnd, StartMs) || !WaitForPath(hostEnd(), StartMs)) {
        *error = QStringLiteral("socat made no pty pair");
        return false;
    }
    QStringList ids;
    // Stations are numbered from 1, so stations = 3 passes "1,2,3".
    for (int s = 1; s <= stations; ++s)
        ids << QString::number(s);
    return sim_.start(simProgram,
                      {QStringLiteral("--device"), plcEnd, QStringLiteral("--stations"),
                       ids.join(QLatin1Char(',')), QStringLiteral("--live")},
                      error);
}

bool PrivateBroker::start(QString *error)
{
    port_ = FreeTcpPort();
    const QString config = dir_.filePath(QStringLiteral("mosquitto.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write("listener " + QByteArray::number(port_) +
                " 127.0.0.1\npersistence false\nallow_anonymous true\n") < 0) {
        *error = QStringLiteral("cannot write the broker's configuration");
        return false;
    }
    // Closing flushes the buffered text to disk before the broker reads the file.
    f.close();
    if (!broker_.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), config},
                       error))
        return false;
    if (!WaitForTcpListener(port_, StartMs)) {
        *error = QStringLiteral("mosquitto does not listen on port %1").arg(port_);
        return false;
    }
    return true;
}

quint16 FreeTcpPort()
{
    // Listening on port 0 makes the system pick a free port. The server closes on return, which
    // releases the port for the caller; a failed listen gives 0.
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

bool WaitForTcpListener(quint16 port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Each try uses a fresh socket and waits up to 100 ms, then pauses 10 ms, so the last try
        // can run slightly past the timeout.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(PollMs * 10))
            return true;
        QThread::msleep(PollMs);
    }
    return false;
}

double ProcessCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The command name may itself hold spaces or parentheses, so the split starts after the last
    // ')' and its space: "7 (a b) S 1" leaves "S 1", with the state as field 0.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= StimeField)
        return -1;
    const double ticks = fields.at(UtimeField).toDouble() + fields.at(StimeField).toDouble();
    // The kernel counts in clock ticks: 150 user and 50 system ticks at 100 per second make 2.0 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double ProcessRssMb(qint64 pid)
{
    const double kb = StatusKb(pid, "VmRSS:");
    // A negative result passes through undivided, so callers still see exactly -1 on failure; 5120
    // kB becomes 5.
    return kb < 0 ? kb : kb / KbPerMb;
}

double ProcessPeakRssMb(qint64 pid)
{
    // VmHWM is the kernel's own high-water mark, so it includes peaks that fall between two
    // readings of VmRSS.
    const double kb = StatusKb(pid, "VmHWM:");
    return kb < 0 ? kb : kb / KbPerMb;
}

} // namespace orvexbench
