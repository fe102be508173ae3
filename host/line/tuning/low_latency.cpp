#include "line/tuning/low_latency.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

constexpr int LowestTimerMs = 1;
// A sysfs attribute is a short line; reading more is never needed.
constexpr qint64 TimerFileLimit = 32;

} // namespace

LowLatencyOutcome RequestLowLatency(int fd)
{
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return LowLatencyOutcome::Unsupported;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return LowLatencyOutcome::AlreadySet;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) != 0)
        return LowLatencyOutcome::Unsupported;
    return LowLatencyOutcome::Set;
}

std::optional<QString> LatencyTimerNotice(const QString &device, const QString &sysfsRoot)
{
    // /dev/serial/by-id/usb-...-if00-port0 -> /dev/ttyUSB0 -> ttyUSB0
    const QFileInfo deviceInfo(device);
    const QString realPath = deviceInfo.canonicalFilePath();
    const QString name = QFileInfo(realPath.isEmpty() ? device : realPath).fileName();
    if (name.isEmpty())
        return std::nullopt;

    const QString timerPath =
        QStringLiteral("%1/class/tty/%2/device/latency_timer").arg(sysfsRoot, name);
    QFile timerFile(timerPath);
    if (!timerFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int timerMs = timerFile.read(TimerFileLimit).trimmed().toInt(&ok);
    if (!ok || timerMs <= LowestTimerMs)
        return std::nullopt;

    // The usb-serial bus lists the same port under its own name; that path
    // is the one users know. Fall back on the path the timer was read from.
    const QString busPath =
        QStringLiteral("%1/bus/usb-serial/devices/%2/latency_timer").arg(sysfsRoot, name);
    const QString lowerIt = QFileInfo::exists(busPath) ? busPath : timerPath;
    return QStringLiteral(
               "%1: the USB adapter's latency timer is %2 ms, so each reply may wait up to %2 ms "
               "before it reaches the host; lower it to 1 ms with: echo 1 | sudo tee %3")
        .arg(device)
        .arg(timerMs)
        .arg(QDir::cleanPath(lowerIt));
}
