// RS-485 direction control: the kernel's delays in whole milliseconds, and
// the messages a device without the feature gives (a pty has neither the
// kernel's RS-485 mode nor modem lines).
#include "line/tuning/rs485_mode.h"
#include "line/tuning/software_rts.h"

#include "pty_pair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

TEST(Rs485Delays, MicrosecondsRoundUpToWholeMilliseconds)
{
    const struct {
        qint64 us;
        quint32 ms;
    } cases[] = {
        {-5, 0},       {0, 0},
        {1, 1},        {999, 1},
        {1000, 1},     {1001, 2},
        {1500, 2},     {2000, 2},
        {250000, 250}, {std::numeric_limits<qint64>::max(), std::numeric_limits<quint32>::max()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.us);
        EXPECT_EQ(Rs485DelayMs(c.us), c.ms);
    }
}

QString NoTtyReason()
{
    return QString::fromLocal8Bit(std::strerror(ENOTTY));
}

TEST(KernelRs485, RefusedOnADeviceWithoutItNamingDeviceAndReason)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen());
    QString error;
    EXPECT_FALSE(EnableKernelRs485(pty.slave(), pty.slavePath(), Rs485Delays{500, 1500}, &error));
    EXPECT_TRUE(error.startsWith(pty.slavePath())) << error.toStdString();
    EXPECT_TRUE(error.contains(NoTtyReason())) << error.toStdString();
}

TEST(SoftwareRts, RefusedOnADeviceWithoutModemLinesAndSendsNothing)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen());
    SoftwareRts rts(pty.slave(), pty.slavePath());
    QString error;
    EXPECT_FALSE(rts.prepare(&error));
    EXPECT_TRUE(error.startsWith(pty.slavePath())) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("TIOCMGET"))) << error.toStdString();
    EXPECT_TRUE(error.contains(NoTtyReason())) << error.toStdString();

    // A request must not go out with the transceiver in the wrong direction.
    error.clear();
    const char request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, char(0xC5), char(0xCD)};
    EXPECT_FALSE(rts.send(request, int(sizeof request), &error));
    EXPECT_TRUE(error.contains(QLatin1String("raising RTS"))) << error.toStdString();
    EXPECT_TRUE(pty.drainMaster(50).isEmpty());
}

} // namespace
