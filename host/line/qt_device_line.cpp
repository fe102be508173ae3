#include "line/qt_device_line.h"

#include "line/clock.h"

#include <sys/ioctl.h>

namespace {
// A write that has not left within this time means the line is stuck.
constexpr int WriteTimeoutMs = 1000;
} // namespace

bool QtDeviceLine::send(const char *data, int size)
{
    if (device_.write(data, size) != size)
        return false;
    while (device_.bytesToWrite() > 0) {
        if (!device_.waitForBytesWritten(WriteTimeoutMs))
            return false;
    }
    return true;
}

int QtDeviceLine::receive(char *buffer, int capacity, qint64 timeoutUs)
{
    if (capacity <= 0)
        return 0;
    if (device_.bytesAvailable() == 0 && !device_.waitForReadyRead(CeilMilliseconds(timeoutUs)))
        return usable() ? 0 : -1;
    const qint64 n = device_.read(buffer, capacity);
    return n < 0 ? -1 : int(n);
}

int QtDeviceLine::discardInput()
{
    // Runs before every request and nearly always finds nothing: when Qt's
    // buffer is empty, one question to the kernel settles it, cheaper than
    // the poll of waitForReadyRead.
    int kernelHolds = -1;
    const int fd = descriptor();
    if (device_.bytesAvailable() == 0 && fd >= 0 && ::ioctl(fd, FIONREAD, &kernelHolds) == 0 &&
        kernelHolds == 0)
        return 0;
    device_.waitForReadyRead(0); // pull in what the kernel already holds
    const qint64 waiting = device_.bytesAvailable();
    device_.skip(waiting);
    return int(waiting);
}
