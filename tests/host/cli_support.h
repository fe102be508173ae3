// Running orvex-host as a user does, and the peers it talks to: a socat
// pseudo-terminal pair (or a TCP-to-pty bridge) in a private directory, and
// a separate orvex-plc-sim process on one end. Every process is ended by the
// test that started it, and every wait is bounded.
#ifndef ORVEX_TESTS_HOST_CLI_SUPPORT_H
#define ORVEX_TESTS_HOST_CLI_SUPPORT_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>

struct HostRun {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
    QList<QJsonObject> jsonLines() const;
};

HostRun RunOrvexHost(const QStringList &arguments, int timeoutMs = 15000);

// A run ended in time with the exit status; what it wrote is shown when not.
#define ASSERT_ENDED(run, status)                                                                  \
    ASSERT_TRUE((run).finished) << "did not end in time\n" << (run).err.constData();               \
    ASSERT_EQ((run).exitCode, status) << (run).err.constData() << (run).out.constData()
#define ASSERT_RAN(run) ASSERT_ENDED(run, 0)

// orvex-host running beside the test as a service runs, its output
// gathered as it comes, so that the test waits on what the tool says instead
// of on the clock. Killed when the object goes, if still running.
class HostProcess {
public:
    ~HostProcess();
    bool start(const QStringList &arguments);
    // Reads what the tool writes until done() holds or timeoutMs pass;
    // whether done() held.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000);
    // Waits until its standard error holds the text.
    bool waitForError(const QByteArray &text, int timeoutMs = 15000);
    // SIGTERM, as a service manager stops it; the exit status, -1 when the
    // tool did not end within timeoutMs or crashed.
    int stop(int timeoutMs = 10000);
    // Waits for the run to end by itself; the exit status, or -1.
    int wait(int timeoutMs);
    QByteArray out() const { return out_; }
    QByteArray err() const { return err_; }
    qint64 pid() const { return process_.processId(); } // for a signal of the test's choice
    // The JSON lines on stdout from byte from on.
    QList<QJsonObject> jsonLinesFrom(int from = 0) const;

private:
    void readAvailable();
    int finish(int timeoutMs);
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

// A process that is killed (and reaped) when the object goes.
class Peer {
public:
    ~Peer();
    bool start(const QString &program, const QStringList &arguments);
    void stop();
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    QProcess *process() { return process_.get(); }

private:
    std::unique_ptr<QProcess> process_;
};

// The pymodbus plant device (pymodbus_plant_server.py) on a free loopback
// port, once it accepts connections; stop() kills it mid-run, as a device
// that loses power.
class PymodbusPlant {
public:
    bool start();
    void stop() { server_.stop(); }
    quint16 port() const { return port_; }
    QString address() const;

private:
    Peer server_;
    quint16 port_ = 0;
};

// Waits until the file path (after links) names a file, or the process pid
// holds it open.
bool WaitForPath(const QString &path, int timeoutMs);
bool WaitUntilOpenedBy(qint64 pid, const QString &path, int timeoutMs);

// socat pty pair at dir/ttyA and dir/ttyB, with orvex-plc-sim serving ttyA.
class SeparatePlc {
public:
    bool start(const QStringList &simArguments = {});
    // socat listening on 127.0.0.1:port, bridged to a pty that the simulator
    // serves; *port 0 picks a free port, any other is taken as it is.
    bool startBehindTcp(quint16 *port, const QStringList &simArguments = {});
    // Ends the simulator and the pty pair (the device goes away); start() makes them again at the
    // same paths.
    void stop();
    QString hostEnd() const { return dir_.filePath(QStringLiteral("ttyB")); }
    QString file(const QString &name) const { return dir_.filePath(name); }

private:
    bool startSimulator(const QString &device, const QStringList &simArguments);
    QTemporaryDir dir_;
    Peer socat_;
    Peer simulator_;
};

QString WriteFile(const QString &path, const QByteArray &content);

// A scan object's variable by name, and its statistics of one station
// (empty objects when there are none).
QJsonObject Variable(const QJsonObject &scan, const char *name);
// A variable's values in a scan object: one alone, several from its array.
QList<double> ValuesOf(const QJsonObject &scan, const char *name);
QJsonObject StationStats(const QJsonObject &scan, int station);

#endif // ORVEX_TESTS_HOST_CLI_SUPPORT_H
