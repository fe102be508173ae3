// The Modbus TCP transport as the exchange loop sees it, against a libmodbus
// server: replies in the driver's RTU form, a broadcast refused without a
// byte on the wire, and a server that goes away and comes back reported as a
// line error with the peer named, then a working line again.
#include "transport/mbap/mbap_transport.h"

#include "line/clock.h"
#include "modbus/rtu_crc.h"
#include "rtu_frames.h"
#include "tcp_peers.h"

#include <gtest/gtest.h>

namespace {

using frames::ReadRegisters;
using frames::Registers;
using frames::WriteRegister;

constexpr qint64 ReplyTimeoutUs = 1000000;
// Far longer than a busy machine takes between the steps below: the test
// moves the clock past it instead of waiting.
constexpr int BackoffMs = 10000;

ModbusTcpSettings Local(quint16 port)
{
    ModbusTcpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.connectTimeoutMs = 1000;
    settings.firstBackoffMs = BackoffMs;
    settings.maxBackoffMs = 4 * BackoffMs;
    return settings;
}

TransportRequest RequestOfBytes(const QByteArray &rtu, int expectedLength)
{
    TransportRequest r;
    r.bytes = rtu;
    r.size = int(rtu.size());
    r.expectedLength = expectedLength;
    return r;
}

// The machine's clock, which the test can move on: the back-off is waited
// out by moving it, not by sleeping.
class SteppedClock final : public Clock {
public:
    qint64 nowUs() const override { return steady_.nowUs() + aheadUs_; }
    void sleepUs(qint64 us) override { steady_.sleepUs(us); }
    void moveOn(qint64 us) { aheadUs_ += us; }

private:
    SteadyClock steady_;
    qint64 aheadUs_ = 0;
};

class MbapTransportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(transport.connect(&error)) << error.toStdString();
        std::lock_guard<std::mutex> guard(server.lock());
        server.map(1)->tab_registers[4] = 1234;
        server.map(2)->tab_registers[4] = 4321;
    }
    TransportReply exchange(const QByteArray &rtu, int expectedLength)
    {
        TransportReply reply;
        transport.exchange(RequestOfBytes(rtu, expectedLength), &reply);
        return reply;
    }

    peers::LibmodbusTcpServer server;
    const quint16 port = server.port();
    SteppedClock clock;
    MbapTransport transport{Local(port), clock, ReplyTimeoutUs};
};

TEST_F(MbapTransportRun, RepliesComeBackAsRtuFramesOfTheirStation)
{
    for (int station : {1, 2, 1}) {
        SCOPED_TRACE(station);
        const TransportReply reply = exchange(ReadRegisters(station, 0x03, 4, 1), 7);
        ASSERT_EQ(reply.verdict, TransportVerdict::Replied);
        ASSERT_EQ(reply.received, 7);
        EXPECT_EQ(quint8(reply.bytes->at(0)), station);
        EXPECT_TRUE(HasGoodCrc(reply.bytes->constData(), reply.received));
        EXPECT_EQ(Registers(*reply.bytes), (std::vector<int>{station == 1 ? 1234 : 4321}));
        EXPECT_LE(reply.sentUs, reply.doneUs);
    }
    EXPECT_EQ(server.accepted(), 1) << "both stations share the connection";
}

TEST_F(MbapTransportRun, ABroadcastIsNeverSentAndNotTakenForDone)
{
    const TransportReply reply = exchange(WriteRegister(0, 4, 99), 0);
    EXPECT_EQ(reply.verdict, TransportVerdict::Timeout)
        << "the driver must not count it as delivered";
    EXPECT_EQ(reply.received, 0);
    EXPECT_TRUE(transport.lastRefusal().contains(QLatin1String("broadcast")))
        << transport.lastRefusal().toStdString();
    // Nothing went out: the next request gets its own reply, not a late one.
    const TransportReply next = exchange(ReadRegisters(1, 0x03, 4, 1), 7);
    ASSERT_EQ(next.verdict, TransportVerdict::Replied);
    EXPECT_EQ(Registers(*next.bytes), (std::vector<int>{1234}));
}

TEST_F(MbapTransportRun, AServerThatGoesAwayIsALineErrorUntilItComesBack)
{
    const QByteArray read = ReadRegisters(1, 0x03, 4, 1);
    ASSERT_EQ(exchange(read, 7).verdict, TransportVerdict::Replied);
    server.stop();
    const TransportReply lost = exchange(read, 7);
    EXPECT_EQ(lost.verdict, TransportVerdict::LineError);
    EXPECT_EQ(lost.received, 0);
    EXPECT_TRUE(transport.errorText().contains(QStringLiteral("127.0.0.1:%1").arg(port)))
        << transport.errorText().toStdString();

    // Held back by the back-off: a line error at once, no attempt.
    server.start(port);
    EXPECT_EQ(exchange(read, 7).verdict, TransportVerdict::LineError);
    EXPECT_TRUE(transport.errorText().contains(QLatin1String("next attempt")))
        << transport.errorText().toStdString();
    EXPECT_EQ(server.accepted(), 1);

    clock.moveOn(qint64(BackoffMs) * MicrosecondsPerMs);
    const TransportReply back = exchange(read, 7);
    ASSERT_EQ(back.verdict, TransportVerdict::Replied);
    EXPECT_EQ(Registers(*back.bytes), (std::vector<int>{1234}));
    EXPECT_EQ(transport.stats().reconnects, 1);
}

} // namespace
