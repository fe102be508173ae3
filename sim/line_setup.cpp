// Raw terminal setup for the simulator's lines.
#include "sim/line_setup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace orvexsim {

namespace {

// The speeds termios can name; a pty ignores them, a serial port needs one.
constexpr std::array<std::pair<int, speed_t>, 18> kSpeeds{{
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {4000000, B4000000},
}};

bool SpeedFor(int baud, speed_t *speed)
{
    for (const auto &entry : kSpeeds) {
        if (entry.first == baud) {
            *speed = entry.second;
            return true;
        }
    }
    return false;
}

bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool FailWithErrno(QString *error, const char *what)
{
    const int code = errno;
    return Fail(error, QString::fromLatin1(what) + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(code)));
}

void CloseFd(int *fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

bool MakeRaw(int fd, QString *error)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return FailWithErrno(error, "tcgetattr");
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Reads come after poll, so a read returns what is there.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return FailWithErrno(error, "tcsetattr");
    return true;
}

bool OpenRawPty(RawPty *pty, QString *error)
{
    char name[256] = {};
    if (::openpty(&pty->master, &pty->slave, name, nullptr, nullptr) != 0)
        return FailWithErrno(error, "openpty");
    ::fcntl(pty->master, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty->slave, F_SETFD, FD_CLOEXEC);
    pty->slavePath = QString::fromLocal8Bit(name);
    // The pair shares one set of terminal settings; setting both ends keeps
    // that true on systems where it is not so.
    if (!MakeRaw(pty->master, error) || !MakeRaw(pty->slave, error)) {
        CloseRawPty(pty);
        return false;
    }
    return true;
}

void CloseRawPty(RawPty *pty)
{
    CloseFd(&pty->master);
    CloseFd(&pty->slave);
    pty->slavePath.clear();
}

int OpenRawDevice(const QString &path, int baud, QString *error)
{
    speed_t speed = B0;
    if (!SpeedFor(baud, &speed)) {
        Fail(error, QStringLiteral("unsupported baud rate %1").arg(baud));
        return -1;
    }
    int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        FailWithErrno(error, "open");
        return -1;
    }
    termios tio{};
    bool ok = MakeRaw(fd, error) && ::tcgetattr(fd, &tio) == 0;
    if (ok) {
        // 8 data bits, no parity, one stop bit: cfmakeraw set CS8 and no parity.
        tio.c_cflag &= ~tcflag_t(CSTOPB | CRTSCTS);
        ok = ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0 &&
             ::tcsetattr(fd, TCSANOW, &tio) == 0;
        if (!ok)
            FailWithErrno(error, "line settings");
    }
    if (!ok)
        CloseFd(&fd);
    return fd;
}

} // namespace orvexsim
