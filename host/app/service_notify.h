// What a service manager is told: readiness, status, reloads, the stop, and
// the watchdog, as datagrams to the socket named by $NOTIFY_SOCKET ("@" at
// the start: an abstract socket). Without the variable every call does
// nothing, so that the tool runs the same by hand.
#ifndef ORVEX_HOST_APP_SERVICE_NOTIFY_H
#define ORVEX_HOST_APP_SERVICE_NOTIFY_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <limits>

class ServiceNotifier {
public:
    // Reads $NOTIFY_SOCKET, $WATCHDOG_USEC and $WATCHDOG_PID; the watchdog is
    // on when the manager set it for this process.
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier &) = delete;
    ServiceNotifier &operator=(const ServiceNotifier &) = delete;

    bool enabled() const { return fd_ >= 0; }
    // Zero when the watchdog is off.
    qint64 watchdogUs() const { return watchdogUs_; }

    // The first call of ready() says READY=1; later ones only the status.
    void ready(const QString &status);
    void status(const QString &status);
    // A reload begins (RELOADING=1 with the monotonic time), and ends with ready().
    void reloading();
    void stopping();
    // WATCHDOG=1 when half the watchdog period has passed since the last;
    // from any thread (the loop thread calls it at every turn).
    void feedWatchdog();

private:
    void send(const QByteArray &message);

    int fd_ = -1;
    QByteArray address_; // sockaddr_un, as long as the path needs
    qint64 watchdogUs_ = 0;
    std::atomic<qint64> lastFeedUs_{std::numeric_limits<qint64>::min() / 2};
    std::atomic<bool> readySent_{false};
};

// Whether standard error is the journal: $JOURNAL_STREAM names its device
// and inode (a stream redirected elsewhere by the unit is not).
bool StderrIsJournal();

// Monotonic microseconds, the clock the manager's MONOTONIC_USEC is on.
qint64 MonotonicUs();

#endif // ORVEX_HOST_APP_SERVICE_NOTIFY_H
