// USB adapter latency: low-latency mode left alone where a device has none,
// and the latency-timer notice read from fake sysfs trees laid out as the
// kernel lays out a USB serial port.
#include "line/tuning/low_latency.h"

#include "pty_pair.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(LowLatency, DeviceWithoutTheSettingIsLeftAloneAndWorks)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen());
    EXPECT_EQ(RequestLowLatency(pty.slave()), LowLatencyOutcome::Unsupported);
    ASSERT_EQ(::write(pty.slave(), "\x01\x02", 2), 2);
    EXPECT_EQ(pty.drainMaster(200), QByteArray("\x01\x02", 2));
}

// /sys as the kernel lays it out for ttyUSB0 (a USB serial port) and ttyS0 (a
// UART without a latency timer), plus /dev entries with a by-id link.
class FakeSysfs {
public:
    static constexpr const char *PortDir = "devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0";

    FakeSysfs(const char *timer, bool busLink)
    {
        mkdirs(QStringLiteral("sys/%1/tty/ttyUSB0").arg(QLatin1String(PortDir)));
        mkdirs(QStringLiteral("sys/devices/platform/serial8250/tty/ttyS0"));
        mkdirs(QStringLiteral("sys/class/tty"));
        mkdirs(QStringLiteral("sys/bus/usb-serial/devices"));
        mkdirs(QStringLiteral("dev/serial/by-id"));
        if (timer)
            write(QStringLiteral("sys/%1/latency_timer").arg(QLatin1String(PortDir)), timer);
        link("../../../ttyUSB0",
             QStringLiteral("sys/%1/tty/ttyUSB0/device").arg(QLatin1String(PortDir)));
        link(QStringLiteral("../../%1/tty/ttyUSB0").arg(QLatin1String(PortDir)),
             QStringLiteral("sys/class/tty/ttyUSB0"));
        link("../../../serial8250",
             QStringLiteral("sys/devices/platform/serial8250/tty/ttyS0/device"));
        link("../../devices/platform/serial8250/tty/ttyS0", QStringLiteral("sys/class/tty/ttyS0"));
        if (busLink)
            link(QStringLiteral("../../../%1").arg(QLatin1String(PortDir)),
                 QStringLiteral("sys/bus/usb-serial/devices/ttyUSB0"));
        write(QStringLiteral("dev/ttyUSB0"), "");
        write(QStringLiteral("dev/ttyS0"), "");
        link("../../ttyUSB0", QStringLiteral("dev/serial/by-id/usb-Adapter_A1-if00-port0"));
    }

    QString path(const QString &relative) const { return dir_.filePath(relative); }
    QString sysfs() const { return path(QStringLiteral("sys")); }

private:
    void mkdirs(const QString &relative) { ASSERT_TRUE(QDir(dir_.path()).mkpath(relative)); }
    void write(const QString &relative, const char *text)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void link(const QString &target, const QString &relative)
    {
        ASSERT_EQ(
            ::symlink(target.toLocal8Bit().constData(), path(relative).toLocal8Bit().constData()),
            0);
    }
    void link(const char *target, const QString &relative)
    {
        link(QLatin1String(target), relative);
    }

    QTemporaryDir dir_;
};

TEST(LatencyTimerNotice, SaysOnceWhatTheTimerCostsAndHowToLowerIt)
{
    const struct {
        const char *name;
        const char *timer;  // contents of latency_timer, null: no such file
        bool busLink;       // /sys/bus/usb-serial/devices/ttyUSB0 exists
        const char *device; // under the fake /dev
        const char *says;   // a part of the notice, null: no notice
        const char *lowers; // the file the command writes, relative to the fake root
    } cases[] = {
        {"default 16 ms", "16\n", true, "dev/ttyUSB0", "latency timer is 16 ms",
         "sys/bus/usb-serial/devices/ttyUSB0/latency_timer"},
        {"through a by-id link", "16\n", true, "dev/serial/by-id/usb-Adapter_A1-if00-port0",
         "ttyUSB0", "sys/bus/usb-serial/devices/ttyUSB0/latency_timer"},
        {"no usb-serial bus entry", "4", false, "dev/ttyUSB0", "latency timer is 4 ms",
         "sys/class/tty/ttyUSB0/device/latency_timer"},
        {"already 1 ms", "1\n", true, "dev/ttyUSB0", nullptr, nullptr},
        {"unreadable value", "fast\n", true, "dev/ttyUSB0", nullptr, nullptr},
        {"no timer file", nullptr, true, "dev/ttyUSB0", nullptr, nullptr},
        {"a UART", "16\n", true, "dev/ttyS0", nullptr, nullptr},
        {"a device sysfs does not know", "16\n", true, "dev/missing0", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs tree(c.timer, c.busLink);
        const QString device = tree.path(QLatin1String(c.device));
        const std::optional<QString> notice = LatencyTimerNotice(device, tree.sysfs());
        if (!c.says) {
            EXPECT_FALSE(notice.has_value()) << notice.value_or(QString()).toStdString();
            continue;
        }
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->startsWith(device)) << notice->toStdString();
        EXPECT_TRUE(notice->contains(QLatin1String(c.says))) << notice->toStdString();
        const QString command =
            QStringLiteral("echo 1 | sudo tee %1").arg(tree.path(QLatin1String(c.lowers)));
        EXPECT_TRUE(notice->endsWith(command)) << notice->toStdString();
    }
}

// The command in the notice does lower the timer (run here without sudo on
// the fake tree, which the test owns): afterwards there is nothing to say.
TEST(LatencyTimerNotice, ItsCommandLowersTheTimer)
{
    FakeSysfs tree("16\n", true);
    const QString device = tree.path(QStringLiteral("dev/ttyUSB0"));
    const std::optional<QString> notice = LatencyTimerNotice(device, tree.sysfs());
    ASSERT_TRUE(notice.has_value());
    const QString marker = QStringLiteral("with: ");
    QString command = notice->mid(notice->indexOf(marker) + marker.size());
    command.replace(QStringLiteral("sudo "), QString());
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), command + QStringLiteral(" >/dev/null")});
    ASSERT_TRUE(shell.waitForFinished());
    ASSERT_EQ(shell.exitCode(), 0);
    EXPECT_FALSE(LatencyTimerNotice(device, tree.sysfs()).has_value());
}

} // namespace
