#include "line/tuning/software_rts.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Between two looks at the line status register: a character at 115200 baud
// takes about 95 us, so this finds the empty transmitter within a fraction of
// a character without spinning.
constexpr std::chrono::microseconds StatusPollInterval(20);

// A descriptor opened non-blocking (as QSerialPort opens it) may be full for a
// moment; a second is far beyond any Modbus frame at any baud rate.
constexpr int WriteRoomWaitMs = 1000;

bool WaitForRoom(int fd)
{
    pollfd entry{fd, POLLOUT, 0};
    return poll(&entry, 1, WriteRoomWaitMs) > 0;
}

} // namespace

SoftwareRts::SoftwareRts(int fd, QString device) : fd_(fd), device_(std::move(device)) {}

QString SoftwareRts::failure(const char *what) const
{
    return QStringLiteral("%1: %2 failed: %3; the device does not let the host switch RTS")
        .arg(device_, QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool SoftwareRts::setRts(bool on, QString *error)
{
    int bits = TIOCM_RTS;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return true;
    *error = failure(on ? "raising RTS (TIOCMBIS)" : "dropping RTS (TIOCMBIC)");
    return false;
}

bool SoftwareRts::prepare(QString *error)
{
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
        *error = failure("reading the modem lines (TIOCMGET)");
        return false;
    }
    return setRts(false, error);
}

bool SoftwareRts::raise(QString *error)
{
    return setRts(true, error);
}

bool SoftwareRts::releaseWhenSent(QString *error)
{
    while (tcdrain(fd_) != 0) {
        if (errno != EINTR) {
            *error = failure("waiting for the output (tcdrain)");
            QString ignored;
            setRts(false, &ignored);
            return false;
        }
    }
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::microseconds(TransmitterWaitLimitUs);
    for (;;) {
        unsigned int status = 0;
        if (ioctl(fd_, TIOCSERGETLSR, &status) != 0)
            break; // no line status register here: tcdrain has to do
        if (status & TIOCSER_TEMT)
            break;
        if (std::chrono::steady_clock::now() >= limit)
            break;
        std::this_thread::sleep_for(StatusPollInterval);
    }
    return setRts(false, error);
}

bool SoftwareRts::send(const char *data, int size, QString *error)
{
    if (!raise(error))
        return false;
    int written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd_, data + written, size_t(size - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitForRoom(fd_))
            continue;
        if (n <= 0) {
            *error = QStringLiteral("%1: write failed: %2")
                         .arg(device_, QString::fromLocal8Bit(std::strerror(errno)));
            QString ignored;
            setRts(false, &ignored);
            return false;
        }
        written += int(n);
    }
    return releaseWhenSent(error);
}
