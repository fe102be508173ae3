// Blocking request/reply over a file descriptor with poll-based timeouts.
#include "sim/host_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace orvexsim {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

bool WriteAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, -1);
            continue;
        }
        return false;
    }
    return true;
}

QByteArray ReadLine(int fd, int length, int timeoutMs)
{
    QByteArray received;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Length 0 means "whatever comes in the time": read without an upper limit.
    const bool bounded = length > 0;
    char chunk[512];
    for (;;) {
        if (bounded && received.size() >= length)
            break;
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (in.revents & POLLIN) == 0)
            break;
        const size_t want =
            bounded ? std::min(sizeof chunk, size_t(length - received.size())) : sizeof chunk;
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        received.append(chunk, n);
    }
    return received;
}

QByteArray Exchange(int fd, const QByteArray &request, int expectedLength, int timeoutMs)
{
    if (!WriteAll(fd, request.constData(), size_t(request.size())))
        return QByteArray();
    return ReadLine(fd, expectedLength < 0 ? 0 : expectedLength, timeoutMs);
}

void Flush(int fd)
{
    char chunk[512];
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, 0) <= 0 || (in.revents & POLLIN) == 0)
            return;
        if (::read(fd, chunk, sizeof chunk) <= 0)
            return;
    }
}

} // namespace orvexsim
