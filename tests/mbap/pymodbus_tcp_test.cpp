// The Modbus TCP connection against pymodbus, a server written apart from
// libmodbus: values, writes read back, exceptions, two units behind one
// connection, and the server process ending and starting again.
#include "transport/mbap/modbus_tcp_connection.h"

#include "rtu_frames.h"
#include "tcp_peers.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using frames::ReadRegisters;
using frames::Registers;
using frames::Rtu;
using frames::WriteRegister;

constexpr qint64 ReplyTimeoutUs = 2000000;

using peers::FreePort;

class PymodbusServer {
public:
    explicit PymodbusServer(quint16 port) { start(port); }
    ~PymodbusServer() { stop(); }

    void start(quint16 port)
    {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(ORVEX_PYMODBUS_SERVER), QString::number(port)});
        process_->waitForStarted();
    }
    void stop()
    {
        if (!process_)
            return;
        process_->kill();
        process_->waitForFinished();
        process_.reset();
    }

private:
    std::unique_ptr<QProcess> process_;
};

ModbusTcpSettings Local(quint16 port)
{
    ModbusTcpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.connectTimeoutMs = 1000;
    // Real time here: short waits so that waiting for the interpreter to
    // come up does not take the back-off's full second each time.
    settings.firstBackoffMs = 50;
    settings.maxBackoffMs = 200;
    return settings;
}

// Exchanges until a reply comes (the server may still be starting) or ten
// seconds pass; the last result either way.
ModbusTcpResult FirstReply(ModbusTcpConnection &connection, const QByteArray &request)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ModbusTcpResult result;
    do {
        result = connection.exchange(request, ReplyTimeoutUs);
        if (result.kind == ModbusTcpResult::Reply)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < giveUp);
    return result;
}

std::string Hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

QByteArray ReplyOf(const ModbusTcpResult &result)
{
    EXPECT_EQ(result.kind, ModbusTcpResult::Reply) << result.reason.toStdString();
    return result.rtuReply;
}

class PymodbusPeer : public ::testing::Test {
protected:
    const quint16 port = FreePort();
    PymodbusServer server{port};
    ModbusTcpConnection connection{Local(port)};
};

TEST_F(PymodbusPeer, ReadsWritesAndExceptionsOfTwoUnits)
{
    ASSERT_EQ(Registers(ReplyOf(FirstReply(connection, ReadRegisters(1, 0x03, 5, 3)))),
              (std::vector<int>{1005, 1006, 1007}));
    EXPECT_EQ(Registers(ReplyOf(connection.exchange(ReadRegisters(2, 0x04, 0, 2), ReplyTimeoutUs))),
              (std::vector<int>{2000, 2001}));

    const QByteArray write = WriteRegister(2, 9, 0x7FFF);
    EXPECT_EQ(Hex(ReplyOf(connection.exchange(write, ReplyTimeoutUs))), Hex(write));
    const QByteArray multiple = Rtu({1, 0x10, 0, 20, 0, 2, 4, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(Hex(ReplyOf(connection.exchange(multiple, ReplyTimeoutUs))),
              Hex(Rtu({1, 0x10, 0, 20, 0, 2})));
    EXPECT_EQ(Registers(ReplyOf(connection.exchange(ReadRegisters(2, 0x03, 9, 1), ReplyTimeoutUs))),
              (std::vector<int>{0x7FFF}));
    EXPECT_EQ(Registers(ReplyOf(connection.exchange(ReadRegisters(1, 0x03, 9, 1), ReplyTimeoutUs))),
              (std::vector<int>{1009}));
    EXPECT_EQ(
        Registers(ReplyOf(connection.exchange(ReadRegisters(1, 0x03, 20, 2), ReplyTimeoutUs))),
        (std::vector<int>{0x1234, 0x5678}));

    // Past the hundred registers: illegal data address, as an RTU exception reply.
    EXPECT_EQ(Hex(ReplyOf(connection.exchange(ReadRegisters(1, 0x03, 99, 2), ReplyTimeoutUs))),
              Hex(Rtu({1, 0x83, 0x02})));
    // A unit the server does not have stays silent: a timeout, and the
    // connection serves the next unit as before.
    EXPECT_EQ(connection.exchange(ReadRegisters(7, 0x03, 0, 1), 300000).kind,
              ModbusTcpResult::Timeout);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(Registers(ReplyOf(connection.exchange(ReadRegisters(2, 0x03, 1, 1), ReplyTimeoutUs))),
              (std::vector<int>{2001}));
    EXPECT_EQ(connection.stats().reconnects, 0);
}

TEST_F(PymodbusPeer, ServerEndingAndComingBackIsReconnected)
{
    const QByteArray read = ReadRegisters(1, 0x03, 0, 1);
    ASSERT_EQ(Registers(ReplyOf(FirstReply(connection, read))), (std::vector<int>{1000}));
    server.stop();
    EXPECT_EQ(connection.exchange(read, ReplyTimeoutUs).kind, ModbusTcpResult::ConnectionLost);
    server.start(port);
    EXPECT_EQ(Registers(ReplyOf(FirstReply(connection, read))), (std::vector<int>{1000}));
    EXPECT_GE(connection.stats().reconnects, 1);
}

} // namespace
