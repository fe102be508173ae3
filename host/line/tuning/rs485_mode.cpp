/*
 * Converts microsecond delays to the kernel's milliseconds and hands them over with the RTS flags
 * in one ioctl; a refusal becomes the error text.
 */
#include "line/tuning/rs485_mode.h"

#include "units/time_units.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

} // namespace

quint32 Rs485DelayMs(qint64 us)
{
    if (us <= 0)
        return 0;
    constexpr qint64 Largest = std::numeric_limits<quint32>::max();
    // Testing the remainder avoids adding 999 first, which could overflow near the top of qint64;
    // 1500 us gives 1 + 1 = 2.
    const qint64 ms = us / MicrosecondsPerMs + (us % MicrosecondsPerMs != 0 ? 1 : 0);
    return quint32(ms > Largest ? Largest : ms);
}

bool EnableKernelRs485(int fd, const QString &device, const Rs485Delays &delays, QString *error)
{
    serial_rs485 settings;
    // Clears the reserved fields too, so no stray stack bytes reach the driver.
    std::memset(&settings, 0, sizeof settings);
    // RTS on while the frame goes out, off after it: the usual wiring of a
    // transceiver's driver-enable pin to RTS.
    settings.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    settings.delay_rts_before_send = Rs485DelayMs(delays.beforeSendUs);
    settings.delay_rts_after_send = Rs485DelayMs(delays.afterSendUs);
    if (ioctl(fd, TIOCSRS485, &settings) == 0)
        return true;
    // Saved first, since building the message may change errno.
    const int reason = errno;
    *error = QStringLiteral("%1 does not support the kernel's RS-485 mode: %2")
                 .arg(device, QString::fromLocal8Bit(std::strerror(reason)));
    return false;
}
