// The stale bytes dropped before each request, on the tool's real lines over
// a pseudo-terminal pair: the raw descriptor line (the embedded PLC's) and the
// serial port line. Whatever waits is dropped and counted, wherever it waits
// (in the kernel or already in Qt's buffer), and never turns up as a reply;
// a quiet line costs no wait.
#include "line/line.h"
#include "pty_pair.h"
#include "transport/rtu/rtu_timing.h"

#include <QtCore/QByteArray>
#include <QtCore/QDeadlineTimer>
#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 2000;
constexpr qint64 ReceiveTimeoutUs = 1000 * MicrosecondsPerMs;

struct LineKindCase {
    const char *name;
    // Opens the tool's line on one end; returns the far end's descriptor.
    int (*open)(PtyPair &pty, std::unique_ptr<Line> *line);
};

int OpenDescriptor(PtyPair &pty, std::unique_ptr<Line> *line)
{
    *line = MakeDescriptorLine(pty.master());
    return pty.slave();
}

int OpenSerialPort(PtyPair &pty, std::unique_ptr<Line> *line)
{
    QString error;
    *line = OpenSerialLine(SerialSettings{pty.slavePath(), 115200, 'N', 1}, &error);
    EXPECT_NE(*line, nullptr) << qPrintable(error);
    pty.closeSlave(); // the port holds its own
    return pty.master();
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

// Drops until total bytes have gone (a pty hands them over a little later
// than they were written) and returns how many went.
int DropAtLeast(Line &line, int total)
{
    int dropped = 0;
    QDeadlineTimer deadline(WaitMs);
    while (dropped < total && !deadline.hasExpired()) {
        dropped += line.discardInput();
        if (dropped < total)
            ::usleep(1000);
    }
    return dropped;
}

QByteArray ReceiveExactly(Line &line, int size)
{
    QByteArray got(size, '\0');
    int received = 0;
    QDeadlineTimer deadline(WaitMs);
    while (received < size && !deadline.hasExpired()) {
        const int n = line.receive(got.data() + received, size - received, ReceiveTimeoutUs);
        if (n < 0)
            break;
        received += n;
    }
    got.resize(received);
    return got;
}

class LineDiscard : public ::testing::TestWithParam<LineKindCase> {};

TEST_P(LineDiscard, StaleBytesAreDroppedAndCountedAndNeverTakenForTheReply)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen());
    std::unique_ptr<Line> line;
    const int far = GetParam().open(pty, &line);
    ASSERT_NE(line, nullptr);

    EXPECT_EQ(line->discardInput(), 0) << "a quiet line";

    // More than one read's worth waiting in the kernel.
    const QByteArray stale(300, char(0x5A));
    ASSERT_TRUE(WriteAll(far, stale));
    EXPECT_EQ(DropAtLeast(*line, int(stale.size())), int(stale.size()));

    // A reply with bytes after it: the reply is taken, the rest (in Qt's
    // buffer once the port has read ahead) goes with the next discard.
    const QByteArray reply = QByteArray::fromHex("01040412345678"
                                                 "80B0");
    const QByteArray tail = QByteArray::fromHex("DEADBEEF");
    ASSERT_TRUE(WriteAll(far, reply + tail));
    EXPECT_EQ(ReceiveExactly(*line, int(reply.size())).toHex(), reply.toHex());
    EXPECT_EQ(DropAtLeast(*line, int(tail.size())), int(tail.size()));

    const QByteArray next = QByteArray::fromHex("01040401020304"
                                                "5A8B");
    ASSERT_TRUE(WriteAll(far, next));
    EXPECT_EQ(ReceiveExactly(*line, int(next.size())).toHex(), next.toHex())
        << "nothing stale in front";
    EXPECT_EQ(line->discardInput(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineDiscard,
                         ::testing::Values(LineKindCase{"Descriptor", &OpenDescriptor},
                                           LineKindCase{"SerialPort", &OpenSerialPort}),
                         [](const ::testing::TestParamInfo<LineKindCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
