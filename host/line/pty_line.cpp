// A line over a raw file descriptor: the host end of a pseudo-terminal pair.
// Reads are one poll and one read of whatever is there (at most the bytes
// still wanted), so a whole reply that has arrived costs a single system call.
#include "line/line.h"

#include "units/time_units.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr qint64 NanosecondsPerMicrosecond = 1000;

class DescriptorLine final : public Line {
public:
    explicit DescriptorLine(int fd) : fd_(fd) {}

    bool send(const char *data, int size) override
    {
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail("write");
            done += int(n);
        }
        return true;
    }

    int receive(char *buffer, int capacity, qint64 timeoutUs) override
    {
        if (capacity <= 0)
            return 0;
        const int ready = waitReadable(timeoutUs);
        if (ready <= 0)
            return ready;
        const ssize_t n = ::read(fd_, buffer, size_t(capacity));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return 0;
        if (n <= 0) {
            fail("read");
            return -1;
        }
        return int(n);
    }

    // Runs before every request, and nearly always finds nothing: asking the
    // kernel how many bytes wait is one system call, cheaper than a poll.
    // What waits is read off rather than flushed, so that it can be counted.
    int discardInput() override
    {
        int dropped = 0;
        char scratch[256];
        for (;;) {
            const int waiting = bytesWaiting();
            if (waiting == 0)
                break;
            // Unknown (the descriptor cannot say): read only if poll says so.
            if (waiting < 0 && waitReadable(0) <= 0)
                break;
            const size_t want =
                waiting < 0 ? sizeof scratch : qMin(sizeof scratch, size_t(waiting));
            const ssize_t n = ::read(fd_, scratch, want);
            if (n <= 0)
                break;
            dropped += int(n);
        }
        return dropped;
    }

    QString errorText() const override { return error_; }

private:
    // Bytes ready to be read, or -1 when the descriptor does not tell.
    int bytesWaiting() const
    {
        int waiting = 0;
        return ::ioctl(fd_, FIONREAD, &waiting) == 0 ? waiting : -1;
    }

    // 1 when readable, 0 on timeout (or a signal), -1 on failure.
    int waitReadable(qint64 timeoutUs)
    {
        pollfd pfd{fd_, POLLIN, 0};
        const qint64 us = timeoutUs < 0 ? 0 : timeoutUs;
        const timespec limit{time_t(us / MicrosecondsPerSecond),
                             long((us % MicrosecondsPerSecond) * NanosecondsPerMicrosecond)};
        const int r = ::ppoll(&pfd, 1, &limit, nullptr);
        if (r < 0 && errno == EINTR)
            return 0;
        if (r < 0) {
            fail("poll");
            return -1;
        }
        if (r == 0)
            return 0;
        if (pfd.revents & POLLIN)
            return 1;
        error_ = QStringLiteral("the other end of the line has closed");
        return -1;
    }

    bool fail(const char *what)
    {
        error_ = QString::fromLatin1(what) + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    int fd_;
    QString error_;
};

} // namespace

std::unique_ptr<Line> MakeDescriptorLine(int fd)
{
    return std::make_unique<DescriptorLine>(fd);
}
