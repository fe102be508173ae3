#include "app/service_notify.h"

#include <QtCore/QList>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr qint64 MicrosecondsPerSecond = 1000000;
constexpr qint64 NanosecondsPerMicrosecond = 1000;

// A status line is one line of the datagram: line breaks would start a
// field of their own.
QByteArray StatusField(const QString &status)
{
    QByteArray text = status.toUtf8();
    text.replace('\n', ' ');
    return QByteArrayLiteral("STATUS=") + text;
}

// The watchdog is this process's when WATCHDOG_PID is unset or names it.
qint64 WatchdogFromEnvironment()
{
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    if (!pid.isEmpty() && pid.toLongLong() != qint64(getpid()))
        return 0;
    bool ok = false;
    const qint64 us = qgetenv("WATCHDOG_USEC").toLongLong(&ok);
    return ok && us > 0 ? us : 0;
}

} // namespace

bool StderrIsJournal()
{
    const QList<QByteArray> parts = qgetenv("JOURNAL_STREAM").split(':');
    struct stat st {};
    if (parts.size() != 2 || fstat(STDERR_FILENO, &st) != 0)
        return false;
    bool devOk = false;
    bool inoOk = false;
    const qulonglong dev = parts[0].toULongLong(&devOk);
    const qulonglong ino = parts[1].toULongLong(&inoOk);
    return devOk && inoOk && dev == qulonglong(st.st_dev) && ino == qulonglong(st.st_ino);
}

qint64 MonotonicUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * MicrosecondsPerSecond + t.tv_nsec / NanosecondsPerMicrosecond;
}

ServiceNotifier::ServiceNotifier()
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un un{};
    if (path.isEmpty() || (path[0] != '/' && path[0] != '@') ||
        size_t(path.size()) >= sizeof un.sun_path)
        return;
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, path.constData(), size_t(path.size()));
    if (path[0] == '@')
        un.sun_path[0] = '\0'; // the abstract namespace: the name is not a file
    const size_t length = offsetof(sockaddr_un, sun_path) + size_t(path.size());
    address_ = QByteArray(reinterpret_cast<const char *>(&un), int(length));
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0)
        watchdogUs_ = WatchdogFromEnvironment();
}

ServiceNotifier::~ServiceNotifier()
{
    if (fd_ >= 0)
        close(fd_);
}

void ServiceNotifier::send(const QByteArray &message)
{
    if (fd_ < 0)
        return;
    // A manager that is gone or busy must never hold the line up: the
    // datagram is sent without waiting, and a lost one is not retried.
    (void)sendto(fd_, message.constData(), size_t(message.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(address_.constData()),
                 socklen_t(address_.size()));
}

void ServiceNotifier::ready(const QString &status)
{
    const bool first = !readySent_.exchange(true);
    send(first ? QByteArrayLiteral("READY=1\n") + StatusField(status) : StatusField(status));
}

void ServiceNotifier::status(const QString &status)
{
    send(StatusField(status));
}

void ServiceNotifier::reloading()
{
    readySent_ = false;
    send(QByteArrayLiteral("RELOADING=1\nMONOTONIC_USEC=") + QByteArray::number(MonotonicUs()));
}

void ServiceNotifier::stopping()
{
    send(QByteArrayLiteral("STOPPING=1"));
}

void ServiceNotifier::feedWatchdog()
{
    if (watchdogUs_ == 0)
        return;
    const qint64 now = MonotonicUs();
    qint64 last = lastFeedUs_.load();
    if (now - last < watchdogUs_ / 2 || !lastFeedUs_.compare_exchange_strong(last, now))
        return;
    send(QByteArrayLiteral("WATCHDOG=1"));
}
