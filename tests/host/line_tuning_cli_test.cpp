// orvex-host's serial line options on a pseudo-terminal with a separate
// simulated PLC behind it: RS-485 direction control that the device refuses
// (a clear message, exit 2), low-latency mode that a device without the
// setting leaves alone (the run goes on), the latency timer notice once at
// open, and the notices of a line option that makes a working line look dead.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

const QString Demo = QStringLiteral(ORVEX_DEMO_VARS);

int Occurrences(const QByteArray &text, const char *what)
{
    return int(text.count(what));
}

class SerialLineOptions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plc.start()); }
    QStringList line(const QStringList &more) const
    {
        return QStringList{QStringLiteral("--port"), plc.hostEnd(),
                           QStringLiteral("--baud"), QStringLiteral("115200"),
                           QStringLiteral("--vars"), Demo} +
               more;
    }
    SeparatePlc plc;
};

struct Refusal {
    QStringList arguments;
    QString message; // %1, where it appears: the device
};

TEST_F(SerialLineOptions, DirectionControlTheDeviceRefusesOrThatCannotWorkEndsTheRunAtTheStart)
{
    const Refusal refusals[] = {
        {line({QStringLiteral("--rs485")}),
         QStringLiteral("%1 does not support the kernel's RS-485 mode")},
        {line({QStringLiteral("--rts"), QStringLiteral("kernel"),
               QStringLiteral("--rts-delay-before"), QStringLiteral("500"),
               QStringLiteral("--rts-delay-after"), QStringLiteral("1500")}),
         QStringLiteral("%1 does not support the kernel's RS-485 mode")},
        {line({QStringLiteral("--rts"), QStringLiteral("software")}),
         QStringLiteral("%1: reading the modem lines (TIOCMGET) failed")},
        {line({QStringLiteral("--rts-delay-before"), QStringLiteral("500")}),
         QStringLiteral("--rts-delay-before needs --rs485")},
        {line({QStringLiteral("--rts"), QStringLiteral("software"),
               QStringLiteral("--rts-delay-after"), QStringLiteral("5")}),
         QStringLiteral("--rts-delay-after is for the kernel's RS-485 mode")},
        {line({QStringLiteral("--rs485"), QStringLiteral("--rts-delay-after"),
               QStringLiteral("2000000")}),
         QStringLiteral("--rts-delay-after: microseconds from 0 to 1000000 are expected")},
        {line({QStringLiteral("--rts"), QStringLiteral("sometimes")}),
         QStringLiteral("--rts: software or kernel expected")},
        {{QStringLiteral("--rs485")},
         QStringLiteral("--rs485 acts on a serial device: give --port DEVICE")},
        {{QStringLiteral("--no-low-latency")},
         QStringLiteral("--no-low-latency acts on a serial device")},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.arguments.join(QLatin1Char(' ')).toStdString());
        const HostRun run = RunOrvexHost(r.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2) << run.err.constData();
        const QString expected =
            r.message.contains(QLatin1String("%1")) ? r.message.arg(plc.hostEnd()) : r.message;
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(expected)) << run.err.constData();
        // The kit's refusal of its RS-485 mode comes with the remedy, which
        // the tool names as its option.
        if (r.message.contains(QLatin1String("does not support the kernel's RS-485 mode"))) {
            EXPECT_TRUE(run.err.contains("; use --rts software to switch RTS around each request"))
                << run.err.constData();
        }
        EXPECT_FALSE(run.out.contains("scan")) << "nothing runs";
    }
}

// A pty has no low-latency setting and no latency timer: asked or left
// alone, the run goes on and reads the PLC, with no notice.
TEST_F(SerialLineOptions, LowLatencyOnADeviceWithoutTheSettingGoesOn)
{
    for (const QStringList &more :
         {QStringList{}, QStringList{QStringLiteral("--no-low-latency")}}) {
        SCOPED_TRACE(more.join(QLatin1Char(' ')).toStdString());
        const HostRun run =
            RunOrvexHost(line(more + QStringList{QStringLiteral("--scans"), QStringLiteral("2"),
                                                 QStringLiteral("--json")}));
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_EQ(run.jsonLines().size(), 2);
        EXPECT_FALSE(run.err.contains("note:")) << run.err.constData();
    }
}

// The adapter's timer as sysfs shows it, in a tree of the test's own.
class LatencyTimer : public SerialLineOptions {
protected:
    void SetUp() override
    {
        SerialLineOptions::SetUp();
        const QString name = QFileInfo(QFileInfo(plc.hostEnd()).canonicalFilePath()).fileName();
        const QString device = sysfs.filePath(QStringLiteral("class/tty/%1/device").arg(name));
        ASSERT_TRUE(QDir().mkpath(device));
        timer = WriteFile(QDir(device).filePath(QStringLiteral("latency_timer")), "16\n");
        qputenv("SYSFS_PATH", sysfs.path().toUtf8());
    }
    void TearDown() override { qunsetenv("SYSFS_PATH"); }
    QTemporaryDir sysfs;
    QString timer;
};

TEST_F(LatencyTimer, AHighTimerIsNoticedOnceAtOpenAndTheRunGoesOn)
{
    const HostRun run = RunOrvexHost(
        line({QStringLiteral("--scans"), QStringLiteral("3"), QStringLiteral("--json")}));
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.jsonLines().size(), 3);
    EXPECT_EQ(Occurrences(run.err, "latency timer is 16 ms"), 1) << run.err.constData();
    EXPECT_TRUE(run.err.contains(QStringLiteral("echo 1 | sudo tee %1").arg(timer).toUtf8()))
        << run.err.constData();

    const HostRun alone = RunOrvexHost(
        line({QStringLiteral("--scans"), QStringLiteral("1"), QStringLiteral("--no-low-latency")}));
    ASSERT_EQ(alone.exitCode, 0) << alone.err.constData();
    EXPECT_FALSE(alone.err.contains("latency timer"))
        << "--no-low-latency leaves the device alone, and says nothing";
}

struct FaultCase {
    QStringList options;
    const char *notice;
};

// Each option makes the working line look dead; the tool says why, once,
// after the first exchanges, and the run goes on to its end.
TEST_F(SerialLineOptions, AnOptionThatMakesTheLineLookDeadIsNamedOnce)
{
    const FaultCase cases[] = {
        {{QStringLiteral("--echo")},
         "--echo is set, but the line echoed none of the first 3 requests"},
        {{QStringLiteral("--framing"), QStringLiteral("sum")},
         "no device has answered any of the first 3 requests in sum framing"},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.notice);
        const HostRun run = RunOrvexHost(
            line(c.options + QStringList{QStringLiteral("--timeout"), QStringLiteral("30"),
                                         QStringLiteral("--retries"), QStringLiteral("0"),
                                         QStringLiteral("--scans"), QStringLiteral("2"),
                                         QStringLiteral("--plain")}));
        ASSERT_TRUE(run.finished) << run.err.constData();
        EXPECT_EQ(Occurrences(run.err, c.notice), 1) << run.err.constData();
        EXPECT_TRUE(run.out.contains("2 scans")) << run.out.constData();
    }
}

} // namespace
