/*
 * Runs the host executable and its peers as child processes for tests, and reads back the JSON
 * lines the host prints. RunOrvexHost runs the host to its end and returns everything at once,
 * while HostProcess gathers output into out_ and err_ as it goes, so that conditions can be tested
 * on a live host. The peer starters do not stop at a launched process: they poll for a visible
 * sign such as a link, an open descriptor or a listening port. Failures come back as false, -1 or
 * empty results.
 */
#include "cli_support.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {
// Also bounds the wait for a killed process to go away.
constexpr int PeerStartMs = 5000;
constexpr int PollMs = 10;
} // namespace

// A line that is not a JSON object, such as one still half written, becomes an empty object
// instead of being dropped, so entries keep matching the non-blank lines.
static QList<QJsonObject> JsonLines(const QByteArray &out)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QList<QJsonObject> HostRun::jsonLines() const
{
    return JsonLines(out);
}

HostProcess::~HostProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(PeerStartMs);
    }
}

bool HostProcess::start(const QStringList &arguments)
{
    process_.start(QStringLiteral(ORVEX_HOST_PATH), arguments);
    return process_.waitForStarted(PeerStartMs);
}

void HostProcess::readAvailable()
{
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
}

// Output is read before done is asked, so done sees the latest text, and it is asked at least once
// even with a timeout of 0.
bool HostProcess::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readAvailable();
        if (done())
            return true;
        // Ends early when the process has gone. Its last output has been read and tested just
        // above.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return false;
        // The short limit gets done asked again even when it depends on something other than
        // output.
        process_.waitForReadyRead(PollMs);
    }
}

bool HostProcess::waitForError(const QByteArray &text, int timeoutMs)
{
    return waitFor([&] { return err_.contains(text); }, timeoutMs);
}

// Gives -1 when the wait fails or the process crashed. After a timeout the process is left
// running, for the destructor to kill.
int HostProcess::finish(int timeoutMs)
{
    const bool ended = process_.waitForFinished(timeoutMs);
    readAvailable();
    return ended && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int HostProcess::stop(int timeoutMs)
{
    process_.terminate();
    return finish(timeoutMs);
}

int HostProcess::wait(int timeoutMs)
{
    return finish(timeoutMs);
}

// The start is a byte offset into out_, so it should fall at the start of a line; one inside a
// line yields an empty object for the remainder.
QList<QJsonObject> HostProcess::jsonLinesFrom(int from) const
{
    return JsonLines(out_.mid(from));
}

HostRun RunOrvexHost(const QStringList &arguments, int timeoutMs)
{
    QProcess p;
    p.start(QStringLiteral(ORVEX_HOST_PATH), arguments);
    HostRun run;
    run.finished = p.waitForStarted(PeerStartMs) && p.waitForFinished(timeoutMs);
    // The kill is waited for so that the exit status is settled and what was printed before the
    // timeout can still be read below.
    if (!run.finished) {
        p.kill();
        p.waitForFinished(PeerStartMs);
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

Peer::~Peer()
{
    stop();
}

// May be called before a start or twice, as a null process_ skips the kill.
void Peer::stop()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(PeerStartMs);
    }
    process_.reset();
}

void SeparatePlc::stop()
{
    // The simulator goes first because socat provides the device it has open.
    simulator_.stop();
    socat_.stop();
}

bool Peer::start(const QString &program, const QStringList &arguments)
{
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(program, arguments);
    return process_->waitForStarted(PeerStartMs);
}

bool PymodbusPlant::start()
{
    // A port the kernel handed out and took back: free unless raced for.
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        // The inner block closes the probe before the server starts, or the port would still be
        // taken.
        port_ = probe.serverPort();
    }
    if (!server_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(ORVEX_PYMODBUS_PLANT), QString::number(port_)}))
        return false;
    // The interpreter takes a moment to come up.
    QDeadlineTimer deadline(PeerStartMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        // A successful trial connection is dropped at once, so the plant sees it before the test's
        // own.
        probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

QString PymodbusPlant::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

bool WaitForPath(const QString &path, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo(path).exists()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
    return true;
}

bool WaitUntilOpenedBy(qint64 pid, const QString &path, int timeoutMs)
{
    // Descriptors point at the real device, not at socat's link, so the link is resolved first.
    // The path must exist by now, since canonicalFilePath is empty otherwise.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // QDir::System is needed because a terminal is a device, which QDir lists neither as a
        // file nor as a directory.
        for (const QFileInfo &fd :
             fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == target)
                return true;
        }
        QThread::msleep(PollMs);
    }
    return false;
}

bool SeparatePlc::startSimulator(const QString &device, const QStringList &simArguments)
{
#ifdef ORVEX_PLC_SIM_PATH
    if (!WaitForPath(device, PeerStartMs))
        return false;
    if (!simulator_.start(QStringLiteral(ORVEX_PLC_SIM_PATH),
                          QStringList{QStringLiteral("--device"), device} + simArguments))
        return false;
    // A launched simulator may not have opened its device yet, so success waits for the
    // descriptor.
    return WaitUntilOpenedBy(simulator_.pid(), device, PeerStartMs);
#else
    Q_UNUSED(device);
    Q_UNUSED(simArguments);
    return false;
#endif
}

bool SeparatePlc::start(const QStringList &simArguments)
{
    const QString a = dir_.filePath(QStringLiteral("ttyA"));
    const QString b = dir_.filePath(QStringLiteral("ttyB"));
    // A restart must not find the links of the pair it replaces: socat may
    // not have taken them away yet, and a stale link would be waited for and
    // opened as if it were the new pair.
    QFile::remove(a);
    QFile::remove(b);
    if (!dir_.isValid() ||
        !socat_.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                                QStringLiteral("pty,raw,echo=0,link=") + b}))
        return false;
    // The simulator takes a, leaving b as the other end. Both links exist before this returns
    // true.
    return WaitForPath(b, PeerStartMs) && startSimulator(a, simArguments);
}

// True once something listens on 127.0.0.1:port (read from /proc/net/tcp,
// so that no connection is spent on asking).
static bool IsListening(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table holds the address as a little-endian hex word and the port as four uppercase
    // digits: port 1502 is sought as 0100007F:05DE.
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // 0A is the listening state; the spaces keep it from matching inside another field.
    const QByteArray listen = " 0A ";
    for (const QByteArray &line : table.readAll().split('\n')) {
        if (line.contains(local) && line.contains(listen))
            return true;
    }
    return false;
}

// A port of 0 is replaced by the one chosen; any other is kept, so a restart can return to the
// same address.
bool SeparatePlc::startBehindTcp(quint16 *port, const QStringList &simArguments)
{
    if (*port == 0) {
        QTcpServer probe; // a free port, given back at once for socat to take
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        *port = probe.serverPort();
    }
    // The pty first: socat makes it at once, then waits for the connection.
    // As in start(), a restart must not find the link of the pty it replaces.
    const QString a = dir_.filePath(QStringLiteral("ttyA"));
    QFile::remove(a);
    if (!dir_.isValid() ||
        !socat_.start(QStringLiteral("socat"),
                      {QStringLiteral("pty,raw,echo=0,link=") + a,
                       QStringLiteral("tcp-listen:%1,bind=127.0.0.1,reuseaddr").arg(*port)}))
        return false;
    if (!startSimulator(a, simArguments))
        return false;
    QDeadlineTimer deadline(PeerStartMs);
    // Without fork, socat accepts a single connection, which a trial connect would use up.
    while (!IsListening(*port)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
    return true;
}

// Returns the path so that the call can stand as an argument; the file is closed by then.
QString WriteFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

QJsonObject Variable(const QJsonObject &scan, const char *name)
{
    for (const QJsonValue &v : scan[QLatin1String("variables")].toArray()) {
        if (v[QLatin1String("name")].toString() == QLatin1String(name))
            return v.toObject();
    }
    return QJsonObject();
}

QJsonObject StationStats(const QJsonObject &scan, int station)
{
    for (const QJsonValue &s : scan[QLatin1String("stats")][QLatin1String("stations")].toArray()) {
        if (s[QLatin1String("station")].toInt() == station)
            return s.toObject();
    }
    return QJsonObject();
}

// A number gives one value and an array one per element: 5 gives {5}, [1, 2] gives {1, 2}. An
// unknown variable gives an empty list, and an element that is not a number counts as 0.
QList<double> ValuesOf(const QJsonObject &scan, const char *name)
{
    const QJsonValue value = Variable(scan, name)[QLatin1String("value")];
    if (value.isDouble())
        return {value.toDouble()};
    QList<double> values;
    for (const QJsonValue &v : value.toArray())
        values.append(v.toDouble());
    return values;
}
