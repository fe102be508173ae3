// The peers of a whole-plant run, each a real program in its own process:
// a socat pty pair with orvex-plc-sim on one end, a private Mosquitto broker
// on a free port, and the process figures (CPU time, resident memory) read
// from /proc, so that what is measured is the tool's own process.
#ifndef ORVEX_BENCH_PLANT_PEERS_H
#define ORVEX_BENCH_PLANT_PEERS_H

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace orvexbench {

// A program started with its arguments, stopped (TERM, then KILL) when it goes.
class Peer {
public:
    ~Peer() { stop(); }
    bool start(const QString &program, const QStringList &arguments, QString *error,
               const QString &standardOutput = QString());
    void stop();
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    bool running() const { return process_ && process_->state() == QProcess::Running; }

private:
    std::unique_ptr<QProcess> process_;
};

// orvex-plc-sim serving stations 1..stations, values moving (--live), on
// one end of a pty pair; hostEnd() is the other.
class SimulatedPlant {
public:
    bool start(const QString &simProgram, int stations, QString *error);
    QString hostEnd() const { return dir_.filePath(QStringLiteral("host")); }

private:
    QTemporaryDir dir_;
    Peer socat_;
    Peer sim_;
};

class PrivateBroker {
public:
    bool start(QString *error);
    quint16 port() const { return port_; }

private:
    QTemporaryDir dir_;
    Peer broker_;
    quint16 port_ = 0;
};

quint16 FreeTcpPort();
bool WaitForTcpListener(quint16 port, int timeoutMs);

// User plus system CPU time of a process, in seconds; -1 when it is gone.
double ProcessCpuSeconds(qint64 pid);
// Resident memory now and at its highest, in MB; -1 when unknown.
double ProcessRssMb(qint64 pid);
double ProcessPeakRssMb(qint64 pid);

} // namespace orvexbench

#endif // ORVEX_BENCH_PLANT_PEERS_H
