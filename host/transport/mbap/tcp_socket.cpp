/*
 * Gives a non-blocking socket calls that wait up to a limit: connecting, sending and receiving
 * poll through WaitFor() when the socket is not ready, then look at the outcome or try again.
 * Receiving takes its deadline from the caller, so several reads can share one, while connecting
 * and sending work theirs out from a duration. Failures come back as a return value with a text in
 * *error. No state is kept between calls; the caller owns the descriptor and hands it to Close().
 */
#include "transport/mbap/tcp_socket.h"

#include "units/time_units.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tcp {

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Waits for events on fd until deadlineUs; > 0 ready, 0 time is up, < 0 error.
int WaitFor(int fd, short events, qint64 deadlineUs, short *revents)
{
    for (;;) {
        // Worked out anew in each round, so that signals interrupting the wait do not lengthen it.
        const qint64 leftUs = deadlineUs - SteadyUs();
        if (leftUs <= 0)
            return 0;
        pollfd entry{fd, events, 0};
        // ppoll() takes nanoseconds, so the wait is not rounded to poll()'s milliseconds: 1500000
        // us becomes 1 s and 500000000 ns.
        timespec wait{time_t(leftUs / MicrosecondsPerSecond),
                      long((leftUs % MicrosecondsPerSecond) * NanosecondsPerMicrosecond)};
        const int ready = ppoll(&entry, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        *revents = entry.revents;
        return ready;
    }
}

int ConnectOne(const addrinfo *address, qint64 deadlineUs, QString *error)
{
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) {
        *error = ErrnoText(errno);
        return -1;
    }
    // A non-blocking connect normally reports EINPROGRESS; its outcome is awaited below.
    if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
        *error = ErrnoText(errno);
        ::close(fd);
        return -1;
    }
    short revents = 0;
    const int ready = WaitFor(fd, POLLOUT, deadlineUs, &revents);
    int soError = 0;
    socklen_t length = sizeof soError;
    // A failed connect makes the socket ready too, so SO_ERROR has to tell success from failure.
    // It puts the connect's error in soError, not errno; errno counts when the wait or
    // getsockopt() itself failed.
    if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 ||
        soError != 0) {
        *error =
            ready == 0 ? QStringLiteral("no answer in time") : ErrnoText(soError ? soError : errno);
        ::close(fd);
        return -1;
    }
    // A request must leave at once, not wait for the previous one's ACK.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace

qint64 SteadyUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int Connect(const QString &host, quint16 port, int timeoutMs, QString *error)
{
    const QString peer = QStringLiteral("%1:%2").arg(host).arg(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    const int lookup = getaddrinfo(host.toLocal8Bit().constData(),
                                   QByteArray::number(port).constData(), &hints, &addresses);
    if (lookup != 0) {
        *error = QStringLiteral("cannot resolve %1: %2")
                     .arg(host, QString::fromLocal8Bit(gai_strerror(lookup)));
        return -1;
    }
    // One deadline covers the whole list, so that several addresses do not multiply the timeout.
    // If all of them fail, reason holds the last one's failure.
    const qint64 deadlineUs = SteadyUs() + qint64(timeoutMs) * MicrosecondsPerMs;
    QString reason = QStringLiteral("no address");
    int fd = -1;
    for (const addrinfo *address = addresses; address && fd < 0; address = address->ai_next)
        fd = ConnectOne(address, deadlineUs, &reason);
    freeaddrinfo(addresses);
    if (fd < 0)
        *error = QStringLiteral("cannot connect to %1: %2").arg(peer, reason);
    return fd;
}

bool SendAll(int fd, const char *data, int size, int timeoutMs, QString *error)
{
    // A request fits the socket's buffer at once: the clock is read only
    // when the peer has let it fill and there is a wait to bound.
    qint64 deadlineUs = -1;
    int sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL: a peer that closed gives EPIPE here, not a SIGPIPE that ends the process.
        const ssize_t n = ::send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = ErrnoText(errno);
            return false;
        }
        // Set at the first full buffer and then kept, so a peer that makes room a few bytes at a
        // time cannot extend the limit.
        if (deadlineUs < 0)
            deadlineUs = SteadyUs() + qint64(timeoutMs) * MicrosecondsPerMs;
        short revents = 0;
        // A broken connection also ends the wait as ready; the next send() then reports its error.
        if (WaitFor(fd, POLLOUT, deadlineUs, &revents) <= 0) {
            *error = QStringLiteral("the peer accepts no data");
            return false;
        }
    }
    return true;
}

int ReceiveSome(int fd, char *buffer, int capacity, qint64 deadlineUs, bool waitFirst,
                QString *error)
{
    bool wait = waitFirst;
    for (;;) {
        if (wait) {
            short revents = 0;
            const int ready = WaitFor(fd, POLLIN, deadlineUs, &revents);
            if (ready == 0)
                return 0;
            if (ready < 0) {
                *error = ErrnoText(errno);
                return -1;
            }
            // POLLIN, POLLHUP or POLLERR: the read below tells which.
        }
        wait = true; // a read that finds nothing waits before the next
        // When waitFirst is false, this read comes before any look at the deadline, so bytes
        // already there are returned even if the time is up.
        const ssize_t n = ::recv(fd, buffer, size_t(capacity), 0);
        if (n > 0)
            return int(n);
        if (n == 0) {
            *error = QStringLiteral("the peer closed the connection");
            return -1;
        }
        if (errno == EINTR) {
            wait = false; // interrupted, not empty: read again at once
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = ErrnoText(errno);
            return -1;
        }
    }
}

// Stops when nothing is waiting, and also on a close or an error, neither of which is reported
// here.
void DiscardPending(int fd)
{
    char sink[512];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

// Accepts the -1 that Connect() returns on failure and does nothing with it.
void Close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace tcp
