// The recovery class against a real peer: a libmodbus RTU server on a
// pseudo-terminal whose input registers have holes, answering exception 2
// (illegal data address) to any read that touches one, as many devices do.
// Each scan sends the plan's blocks as function 4 requests; refusals go back
// to the recovery class.
#include "planning/planner/plan_recovery.h"

#include "modbus/modbus_codes.h"
#include "protocol/checksum.h"
#include "pty_pair.h"
#include "sim/host_line.h"
#include "sim/sparse_server.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace orvex::planner;

constexpr int Station = 1;
constexpr int Registers = 100;
constexpr int ReadInputRegisters = FunctionCode::ReadInputRegisters;
constexpr int ExceptionReplyBytes = RtuLength::Exception;
constexpr int ReplyTimeoutMs = 1000;

quint16 ValueOf(int word)
{
    return quint16(orvexsim::SparseServer::ValueOf(word));
}

// Station 1 with input registers only at the mapped ranges [first, end), on
// a pseudo-terminal whose other end the test keeps.
class SparseServer {
public:
    explicit SparseServer(std::vector<std::pair<int, int>> mapped)
        : server_(
              std::make_unique<orvexsim::SparseServer>(Station, 0, Registers, std::move(mapped)))
    {
    }
    ~SparseServer()
    {
        server_.reset(); // the server stops before its pty closes
    }

    bool start() { return pty_.isOpen() && server_->start(pty_.slavePath().toStdString()); }

    int hostFd() const { return pty_.master(); }

private:
    PtyPair pty_;
    std::unique_ptr<orvexsim::SparseServer> server_;
};

QByteArray ReadRequest(const Block &b)
{
    QByteArray frame;
    frame.append(char(b.station));
    frame.append(char(ReadInputRegisters));
    frame.append(char(b.address >> 8)); // starting address hi, lo
    frame.append(char(b.address & 0xFF));
    frame.append(char(b.count >> 8)); // quantity hi, lo
    frame.append(char(b.count & 0xFF));
    const quint16 crc = CalcCrc16(frame.constData(), quint16(frame.size()));
    frame.append(char(crc & 0xFF)); // CRC lo, hi
    frame.append(char(crc >> 8));
    return frame;
}

struct ScanResult {
    std::set<int> read; // variables whose words came back right
    int refusals = 0;
    QStringList messages;
};

// One scan: every block of the recovery's next scan on the line.
ScanResult Scan(int fd, PlanRecovery &recovery, const QList<PlannedVariable> &variables)
{
    ScanResult result;
    for (const Block &b : recovery.nextScan()) {
        orvexsim::Flush(fd);
        QByteArray reply =
            orvexsim::Exchange(fd, ReadRequest(b), ExceptionReplyBytes, ReplyTimeoutMs);
        if (reply.size() < ExceptionReplyBytes) {
            ADD_FAILURE() << "no reply to the block at " << b.address;
            continue;
        }
        if (quint8(reply[1]) & ExceptionFlag) {
            ++result.refusals;
            const RefusalOutcome outcome = recovery.refused(b, quint8(reply[2]));
            if (!outcome.message.isEmpty())
                result.messages.append(outcome.message);
            continue;
        }
        reply += orvexsim::ReadLine(fd, ExceptionReplyBytes + 2 * b.count - ExceptionReplyBytes,
                                    ReplyTimeoutMs);
        EXPECT_EQ(reply.size(), ExceptionReplyBytes + 2 * b.count);
        EXPECT_EQ(quint8(reply[2]), 2 * b.count); // byte count
        for (int id : b.variables) {
            const PlannedVariable &v = variables[id];
            bool right = reply.size() == ExceptionReplyBytes + 2 * b.count;
            for (int w = v.start; right && w < v.start + v.length; ++w) {
                const int at = 3 + 2 * (w - b.address);
                right = (quint8(reply[at]) << 8 | quint8(reply[at + 1])) == ValueOf(w);
            }
            if (right)
                result.read.insert(id);
        }
    }
    return result;
}

CostModel FastLine()
{
    CostModel cost;
    cost.baud = 115200;
    cost.parity = false;
    return cost; // the 5 ms turnaround estimate makes the planner bridge the holes
}

TEST(SparseMapPeer, FirstMergedReadIsRefusedThenEverythingIsReadAndSaidOnce)
{
    SparseServer server({{10, 20}, {40, 50}, {60, 61}});
    ASSERT_TRUE(server.start());
    const QList<PlannedVariable> variables = {
        {QStringLiteral("a"), Station, orvex::WordArea, 10, 2},
        {QStringLiteral("b"), Station, orvex::WordArea, 18, 2},
        {QStringLiteral("c"), Station, orvex::WordArea, 40, 1},
        {QStringLiteral("d"), Station, orvex::WordArea, 49, 1},
        {QStringLiteral("e"), Station, orvex::WordArea, 60, 1},
    };
    PlanRecovery recovery(variables, PlanLimits{}, FastLine());
    ASSERT_EQ(recovery.plan().blocks.size(), 1); // words 10-60 as one read

    const ScanResult first = Scan(server.hostFd(), recovery, variables);
    EXPECT_EQ(first.refusals, 1);
    EXPECT_EQ(first.messages,
              QStringList{QStringLiteral(
                  "station 1: words 10\u201360 refused as one read; reading them apart")});
    for (int scan = 2; scan <= 4; ++scan) {
        SCOPED_TRACE(scan);
        const ScanResult next = Scan(server.hostFd(), recovery, variables);
        EXPECT_EQ(next.refusals, 0);
        EXPECT_TRUE(next.messages.isEmpty());
        EXPECT_EQ(next.read, (std::set<int>{0, 1, 2, 3, 4}));
    }
}

TEST(SparseMapPeer, VariableOnAHoleIsBadAndTheRestIsRead)
{
    SparseServer server({{10, 20}, {40, 41}});
    ASSERT_TRUE(server.start());
    const QList<PlannedVariable> variables = {
        {QStringLiteral("a"), Station, orvex::WordArea, 10, 1},
        {QStringLiteral("ghost"), Station, orvex::WordArea, 30, 1},
        {QStringLiteral("c"), Station, orvex::WordArea, 40, 1},
    };
    PlanRecovery recovery(variables, PlanLimits{}, FastLine());
    QStringList messages;
    int scan = 0;
    for (; scan < 5 && !recovery.isBad(1); ++scan)
        messages += Scan(server.hostFd(), recovery, variables).messages;
    ASSERT_TRUE(recovery.isBad(1));
    EXPECT_EQ(messages.size(), 2) << messages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(messages.last().contains(QLatin1String("ghost"))) << messages.last().toStdString();
    // From here on the good ones are read every scan, the bad one is tried
    // alone every 10th scan and refused without a new message.
    int refusals = 0;
    for (int n = 0; n < 20; ++n) {
        const ScanResult r = Scan(server.hostFd(), recovery, variables);
        EXPECT_EQ(r.read, (std::set<int>{0, 2}));
        EXPECT_TRUE(r.messages.isEmpty());
        refusals += r.refusals;
    }
    EXPECT_EQ(refusals, 2);
}

} // namespace
