// Latency of USB serial adapters. Such an adapter holds received bytes until
// its buffer fills or its latency timer runs out (16 ms by default on the
// common FTDI-style chips), so every Modbus reply would wait that long before
// the host sees it. Two knobs exist: the driver's low-latency flag, which some
// drivers turn into a 1 ms timer themselves, and the timer in sysfs, which only
// root may lower.
#ifndef ORVEX_LINE_LOW_LATENCY_H
#define ORVEX_LINE_LOW_LATENCY_H

#include <QtCore/QString>

#include <optional>

enum class LowLatencyOutcome {
    Set,         // the flag was off and is on now
    AlreadySet,  // it was on
    Unsupported, // the device has no such setting (a pty, many UARTs): nothing changed
};

// Asks the serial driver for low-latency mode (TIOCGSERIAL / TIOCSSERIAL,
// ASYNC_LOW_LATENCY). A device that does not know the request is left alone.
LowLatencyOutcome RequestLowLatency(int fd);

// The notice to give once when the adapter behind device has a latency timer
// above 1 ms: its value, what it costs, and the command that lowers it. None
// when the device has no timer in sysfs (not a USB adapter), the timer is
// already at 1 ms, or its file cannot be read. The device path may be a
// symbolic link (/dev/serial/by-id/...); its real name is looked up under
// sysfsRoot/class/tty/<name>/device/latency_timer. sysfsRoot is there for
// tests; the tool passes /sys.
std::optional<QString> LatencyTimerNotice(const QString &device,
                                          const QString &sysfsRoot = QStringLiteral("/sys"));

#endif // ORVEX_LINE_LOW_LATENCY_H
