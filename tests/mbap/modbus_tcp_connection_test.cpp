// The Modbus TCP connection end to end: against a libmodbus server for what
// a sound device does, and against a scripted peer for replies that lie.
#include "transport/mbap/modbus_tcp_connection.h"

#include "rtu_frames.h"
#include "tcp_peers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>

namespace {

using frames::ReadRegisters;
using frames::Registers;
using frames::Rtu;
using frames::WriteRegister;

constexpr qint64 ReplyTimeoutUs = 1000000;

std::string Hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

std::string KindName(ModbusTcpResult::Kind kind)
{
    switch (kind) {
    case ModbusTcpResult::Reply:
        return "reply";
    case ModbusTcpResult::Timeout:
        return "timeout";
    case ModbusTcpResult::Refused:
        return "refused";
    case ModbusTcpResult::ConnectionLost:
        return "connection lost";
    }
    return "?";
}

ModbusTcpSettings Local(quint16 port)
{
    ModbusTcpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.connectTimeoutMs = 2000;
    return settings;
}

// A sound reply, or the reason there is none, for failure messages.
QByteArray ReplyOf(const ModbusTcpResult &result)
{
    EXPECT_EQ(KindName(result.kind), "reply")
        << result.reason.toStdString() << " " << Hex(result.rtuReply);
    return result.rtuReply;
}

class LibmodbusPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(connection.connect(&error)) << error.toStdString();
    }

    peers::LibmodbusTcpServer server;
    ModbusTcpConnection connection{Local(server.port())};
};

TEST_F(LibmodbusPeer, ReadsTwoStationsBehindOneConnection)
{
    {
        std::lock_guard<std::mutex> guard(server.lock());
        const uint16_t first[] = {11, 22, 33};
        const uint16_t second[] = {0xBEEF, 0};
        std::copy(std::begin(first), std::end(first), server.map(1)->tab_registers);
        std::copy(std::begin(second), std::end(second), server.map(2)->tab_input_registers + 40);
        server.map(1)->tab_bits[3] = 1;
    }
    // Alternating stations, each reply with its own station byte and CRC.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(
            Registers(ReplyOf(connection.exchange(ReadRegisters(1, 0x03, 0, 3), ReplyTimeoutUs))),
            (std::vector<int>{11, 22, 33}));
        const QByteArray second =
            ReplyOf(connection.exchange(ReadRegisters(2, 0x04, 40, 2), ReplyTimeoutUs));
        EXPECT_EQ(quint8(second[0]), 2);
        EXPECT_EQ(Registers(second), (std::vector<int>{0xBEEF, 0}));
    }
    // Coils 0..7 of station 1: only coil 3 is on.
    EXPECT_EQ(Hex(ReplyOf(connection.exchange(Rtu({1, 0x01, 0, 0, 0, 8}), ReplyTimeoutUs))),
              Hex(Rtu({1, 0x01, 1, 0x08})));
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(connection.stats().reconnects, 0);
    EXPECT_EQ(connection.stats().stale, 0);
}

TEST_F(LibmodbusPeer, WritesReachTheStationTheyName)
{
    const QByteArray single = WriteRegister(2, 7, 0x1234);
    // A write reply echoes the request, so the RTU reply is the request itself.
    EXPECT_EQ(Hex(ReplyOf(connection.exchange(single, ReplyTimeoutUs))), Hex(single));
    const QByteArray multiple = Rtu({1, 0x10, 0, 10, 0, 2, 4, 0x00, 0x05, 0xFF, 0xFE});
    EXPECT_EQ(Hex(ReplyOf(connection.exchange(multiple, ReplyTimeoutUs))),
              Hex(Rtu({1, 0x10, 0, 10, 0, 2})));
    const QByteArray coil = Rtu({1, 0x05, 0, 4, 0xFF, 0x00});
    EXPECT_EQ(Hex(ReplyOf(connection.exchange(coil, ReplyTimeoutUs))), Hex(coil));

    std::lock_guard<std::mutex> guard(server.lock());
    EXPECT_EQ(server.map(2)->tab_registers[7], 0x1234);
    EXPECT_EQ(server.map(1)->tab_registers[7], 0);
    EXPECT_EQ(server.map(1)->tab_registers[10], 5);
    EXPECT_EQ(server.map(1)->tab_registers[11], 0xFFFE);
    EXPECT_EQ(server.map(1)->tab_bits[4], 1);
}

TEST_F(LibmodbusPeer, ExceptionsComeBackAsRtuExceptions)
{
    const struct {
        const char *name;
        QByteArray request;
        QByteArray reply;
    } cases[] = {
        {"address past the map", ReadRegisters(1, 0x03, peers::LibmodbusTcpServer::MapSize, 1),
         Rtu({1, 0x83, 0x02})},
        {"unit without a device behind the gateway", ReadRegisters(3, 0x03, 0, 1),
         Rtu({3, 0x83, 0x0B})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(ReplyOf(connection.exchange(c.request, ReplyTimeoutUs))), Hex(c.reply));
    }
    // The connection goes on after them.
    EXPECT_EQ(ReplyOf(connection.exchange(ReadRegisters(1, 0x03, 0, 1), ReplyTimeoutUs)).size(), 7);
}

TEST_F(LibmodbusPeer, BroadcastIsRefusedWithoutSending)
{
    const ModbusTcpResult result = connection.exchange(WriteRegister(0, 1, 3), ReplyTimeoutUs);
    EXPECT_EQ(KindName(result.kind), "refused");
    EXPECT_TRUE(result.reason.contains(QLatin1String("station 0"))) << result.reason.toStdString();
    EXPECT_TRUE(connection.isConnected());
    std::lock_guard<std::mutex> guard(server.lock());
    for (int unit : {1, 2})
        EXPECT_EQ(server.map(unit)->tab_registers[1], 0);
}

// A connection that worked until its server went away; the back-off runs on
// a fake clock, so the tests see each attempt made or held back.
class ModbusTcpReconnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(KindName(connection.exchange(read, ReplyTimeoutUs).kind), "reply");
        server.stop();
        lost = connection.exchange(read, ReplyTimeoutUs);
    }

    peers::LibmodbusTcpServer server;
    const quint16 port = server.port();
    qint64 nowMs = 50000;
    ModbusTcpConnection connection{Local(port), [this] { return nowMs; }};
    const QByteArray read = ReadRegisters(1, 0x03, 0, 2);
    ModbusTcpResult lost;
};

// The server comes back on the same port: the connection must not try
// before it is due, and must get through on the first exchange after.
TEST_F(ModbusTcpReconnect, ReopensAfterTheBackoffOnceTheServerIsBack)
{
    EXPECT_EQ(KindName(lost.kind), "connection lost");
    EXPECT_TRUE(lost.reason.contains(QStringLiteral("127.0.0.1:%1").arg(port)))
        << lost.reason.toStdString();
    EXPECT_FALSE(connection.isConnected());

    server.start(port);
    nowMs += 999; // not due yet: no attempt
    EXPECT_EQ(KindName(connection.exchange(read, ReplyTimeoutUs).kind), "connection lost");
    EXPECT_EQ(server.accepted(), 1);
    nowMs += 1;
    EXPECT_EQ(Registers(ReplyOf(connection.exchange(read, ReplyTimeoutUs))),
              (std::vector<int>{0, 0}));
    EXPECT_EQ(connection.stats().reconnects, 1);
    EXPECT_EQ(server.accepted(), 2);
}

// While nothing listens, each failed attempt doubles the wait, up to 30 s; a
// successful reconnection starts the next loss at 1 s again.
TEST_F(ModbusTcpReconnect, BackoffDoublesUpToThirtySeconds)
{
    const qint64 waitsMs[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (qint64 waitMs : waitsMs) {
        SCOPED_TRACE(waitMs);
        const qint64 lastAttempt = nowMs;
        EXPECT_EQ(connection.nextAttemptMs() - lastAttempt, waitMs);
        nowMs = connection.nextAttemptMs(); // due: this exchange tries and fails
        const ModbusTcpResult failed = connection.exchange(read, ReplyTimeoutUs);
        EXPECT_EQ(KindName(failed.kind), "connection lost");
        EXPECT_TRUE(failed.reason.contains(QLatin1String("cannot connect")))
            << failed.reason.toStdString();
    }
    server.start(port);
    nowMs = connection.nextAttemptMs();
    ASSERT_EQ(KindName(connection.exchange(read, ReplyTimeoutUs).kind), "reply");
    server.stop();
    ASSERT_EQ(KindName(connection.exchange(read, ReplyTimeoutUs).kind), "connection lost");
    EXPECT_EQ(connection.nextAttemptMs() - nowMs, 1000);
}

TEST(ModbusTcpConnect, NamesThePeerWhenNothingListens)
{
    quint16 port = 0;
    {
        peers::LibmodbusTcpServer server; // only to find a port nobody listens on afterwards
        port = server.port();
    }
    ModbusTcpConnection connection(Local(port));
    QString error;
    EXPECT_FALSE(connection.connect(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("refused"))) << error.toStdString();
}

// ---- replies that lie, from a scripted peer ------------------------------

QByteArray Adu(quint16 transactionId, quint16 protocolId, quint16 length, quint8 unit,
               const QByteArray &pdu)
{
    QByteArray adu;
    adu.append(char(transactionId >> 8));
    adu.append(char(transactionId & 0xFF));
    adu.append(char(protocolId >> 8));
    adu.append(char(protocolId & 0xFF));
    adu.append(char(length >> 8));
    adu.append(char(length & 0xFF));
    adu.append(char(unit));
    adu.append(pdu);
    return adu;
}

quint16 TransactionOf(const QByteArray &request)
{
    return quint16((quint8(request[0]) << 8) | quint8(request[1]));
}

// Two registers, 0x0102 and 0x0304, as function 3 returns them.
const QByteArray TwoRegisters = QByteArray::fromHex("03 04 01 02 03 04");

QByteArray Sound(const QByteArray &request)
{
    return Adu(TransactionOf(request), 0, 7, quint8(request[6]), TwoRegisters);
}

struct LyingCase {
    const char *name;
    peers::ScriptedTcpPeer::Script script;
    const char *kind;
    const char *reason; // a word the reason must contain, for refusals
    qint64 stale;
};

TEST(ModbusTcpScriptedPeer, JudgesEachReplyByItsHeader)
{
    const LyingCase cases[] = {
        {"stale reply first, then the right one",
         [](const QByteArray &q) {
             return Adu(quint16(TransactionOf(q) - 1), 0, 7, 1,
                        QByteArray::fromHex("03 04 09 09 09 09")) +
                    Sound(q);
         },
         "reply", "", 1},
        {"two stale replies and nothing else",
         [](const QByteArray &q) {
             const QByteArray old =
                 Adu(quint16(TransactionOf(q) + 100), 0, 3, 1, QByteArray::fromHex("83 02"));
             return old + old;
         },
         "timeout", "", 2},
        {"silence", [](const QByteArray &) { return QByteArray(); }, "timeout", "", 0},
        {"MBAP length 300, bytes follow",
         [](const QByteArray &q) {
             return Adu(TransactionOf(q), 0, 300, 1, QByteArray(299, '\x01'));
         },
         "refused", "300", 0},
        {"MBAP length 0xFFFF, nothing follows",
         [](const QByteArray &q) { return Adu(TransactionOf(q), 0, 0xFFFF, 1, QByteArray()); },
         "refused", "65535", 0},
        {"MBAP length shorter than the reply",
         [](const QByteArray &q) { return Adu(TransactionOf(q), 0, 5, 1, TwoRegisters); },
         "refused", "byte count", 0},
        {"MBAP length longer than what arrives",
         [](const QByteArray &q) { return Adu(TransactionOf(q), 0, 12, 1, TwoRegisters); },
         "refused", "truncated", 0},
        {"header cut short", [](const QByteArray &q) { return Sound(q).left(4); }, "refused",
         "header", 0},
        {"protocol id 1",
         [](const QByteArray &q) { return Adu(TransactionOf(q), 1, 7, 1, TwoRegisters); },
         "refused", "protocol id", 0},
        {"reply from another unit",
         [](const QByteArray &q) { return Adu(TransactionOf(q), 0, 7, 9, TwoRegisters); },
         "refused", "unit 9", 0},
    };
    for (const LyingCase &c : cases) {
        SCOPED_TRACE(c.name);
        peers::ScriptedTcpPeer peer(c.script);
        ModbusTcpConnection connection(Local(peer.port()));
        // Short enough for the silent cases; a refusal must come long before it.
        const ModbusTcpResult result = connection.exchange(ReadRegisters(1, 0x03, 0, 2), 300000);
        EXPECT_EQ(KindName(result.kind), c.kind) << result.reason.toStdString();
        EXPECT_TRUE(result.reason.contains(QLatin1String(c.reason))) << result.reason.toStdString();
        EXPECT_EQ(connection.stats().stale, c.stale);
        EXPECT_EQ(connection.stats().refused, std::string(c.kind) == "refused" ? 1 : 0);
        if (std::string(c.kind) == "reply") {
            EXPECT_EQ(Registers(result.rtuReply), (std::vector<int>{0x0102, 0x0304}));
        }
        // Whatever happened, the connection stays open for the next request.
        EXPECT_TRUE(connection.isConnected());
        EXPECT_EQ(peer.accepted(), 1);
    }
}

// After a timeout and after a refusal, the same connection serves the next
// request: a late reply is skipped as stale, the rest of a bad one is dropped.
TEST(ModbusTcpScriptedPeer, NextRequestAfterTimeoutAndRefusalGetsItsOwnReply)
{
    std::atomic<int> seen{0};
    QByteArray late;
    peers::ScriptedTcpPeer peer([&](const QByteArray &q) -> QByteArray {
        switch (seen++) {
        case 0:
            late = Sound(q);
            return QByteArray(); // no answer in time
        case 1:
            return late + Sound(q); // the late one arrives first
        case 2:
            return Adu(TransactionOf(q), 0, 300, 1,
                       QByteArray(40, '\x07')); // oversized, with trailing bytes
        default:
            return Sound(q);
        }
    });
    ModbusTcpConnection connection(Local(peer.port()));
    const QByteArray read = ReadRegisters(1, 0x03, 0, 2);
    EXPECT_EQ(KindName(connection.exchange(read, 200000).kind), "timeout");
    EXPECT_EQ(Registers(ReplyOf(connection.exchange(read, ReplyTimeoutUs))),
              (std::vector<int>{0x0102, 0x0304}));
    EXPECT_EQ(connection.stats().stale, 1);
    EXPECT_EQ(KindName(connection.exchange(read, ReplyTimeoutUs).kind), "refused");
    EXPECT_EQ(Registers(ReplyOf(connection.exchange(read, ReplyTimeoutUs))),
              (std::vector<int>{0x0102, 0x0304}));
    EXPECT_EQ(peer.accepted(), 1);
    EXPECT_EQ(connection.stats().reconnects, 0);
}

// A peer that closes in the middle of a reply: the connection is reported
// lost (not a timeout, not a refusal) and reopened once the back-off is due.
TEST(ModbusTcpScriptedPeer, PeerClosingMidReplyIsALostConnection)
{
    std::atomic<int> seen{0};
    peers::ScriptedTcpPeer peer(
        [&](const QByteArray &q) { return seen++ == 0 ? Sound(q).left(9) : Sound(q); },
        /*closeAfterRequests=*/1);
    qint64 nowMs = 0;
    ModbusTcpConnection connection(Local(peer.port()), [&nowMs] { return nowMs; });
    const QByteArray read = ReadRegisters(1, 0x03, 0, 2);
    const ModbusTcpResult lost = connection.exchange(read, ReplyTimeoutUs);
    EXPECT_EQ(KindName(lost.kind), "connection lost");
    EXPECT_TRUE(lost.reason.contains(QLatin1String("closed"))) << lost.reason.toStdString();
    nowMs += 1000;
    EXPECT_EQ(Registers(ReplyOf(connection.exchange(read, ReplyTimeoutUs))),
              (std::vector<int>{0x0102, 0x0304}));
    EXPECT_EQ(connection.stats().reconnects, 1);
    EXPECT_EQ(peer.accepted(), 2);
}

// Any bytes a peer sends: the connection gives one of its four answers and,
// when it says "reply", a sound RTU frame from the station asked. The bytes
// are random around the fields that matter, mixed with sound replies (right or wrong transaction
// id, protocol id, length and unit), with a fixed seed so a failure repeats.
TEST(ModbusTcpScriptedPeer, AnyBytesGiveASoundAnswer)
{
    std::mt19937 random(20261230); // used by the peer's thread only
    peers::ScriptedTcpPeer peer([&](const QByteArray &q) {
        auto pick = [&](int below) { return int(random() % unsigned(below)); };
        QByteArray reply;
        const int pieces = 1 + pick(3);
        for (int piece = 0; piece < pieces; ++piece) {
            if (pick(3) == 0) {
                reply += Sound(q);
                continue;
            }
            const quint16 id = pick(2) ? TransactionOf(q) : quint16(random());
            const quint16 protocol = pick(8) ? 0 : quint16(random());
            const int pduBytes = pick(12);
            const quint16 length = pick(6) ? quint16(pduBytes + 1) : quint16(random());
            QByteArray pdu;
            pdu.append(char(pick(2) ? 0x03 : random()));
            for (int i = 1; i < pduBytes; ++i)
                pdu.append(char(random()));
            reply += Adu(id, protocol, length, quint8(pick(4) ? 1 : random()), pdu)
                         .left(pick(8) ? 1000 : pick(9));
        }
        return reply;
    });
    ModbusTcpConnection connection(Local(peer.port()));
    int replies = 0;
    for (int round = 0; round < 150; ++round) {
        const ModbusTcpResult result = connection.exchange(ReadRegisters(1, 0x03, 0, 2), 20000);
        ASSERT_NE(KindName(result.kind), "?");
        ASSERT_NE(KindName(result.kind), "connection lost") << result.reason.toStdString();
        if (result.kind != ModbusTcpResult::Reply)
            continue;
        ++replies;
        const QByteArray &rtu = result.rtuReply;
        ASSERT_GE(rtu.size(), 4);
        ASSERT_LE(rtu.size(), 256);
        EXPECT_EQ(quint8(rtu[0]), 1);
        EXPECT_TRUE(HasGoodCrc(rtu.constData(), int(rtu.size())));
        EXPECT_EQ(quint8(rtu[1]) & 0x7F, 0x03);
    }
    // The mix is meant to reach every path: some replies get through.
    EXPECT_GT(replies, 0);
    EXPECT_GT(connection.stats().refused, 0);
    EXPECT_GT(connection.stats().stale, 0);
}

} // namespace
