// The communication loop end to end against a libmodbus RTU server on a
// pseudo-terminal, driven the way a host drives it: send the request bytes,
// read until the expected reply length or a timeout, hand what came to DataCom.
#include "core/driver.h"
#include "sim/host_line.h"
#include "sim/line_relay.h"
#include "sim/rtu_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks that what the driver scans, writes, retries and gives up agrees with the memory of a
// simulated PLC. In the Loop fixture, Turn() does one exchange and returns the driver's result
// code, and the Run helpers repeat it until a scan or the queues are done. Tests fill server
// memory and compare the driver's image through Read(), or queue writes and look at server memory.
// FaultyLine runs the same turns through a relay that damages replies.
constexpr int ReplyTimeoutMs = 300;
// Wait after a frame that expects no reply; it gives the server time to take a broadcast before a
// test looks at its memory.
constexpr int BroadcastTurnaroundMs = 20;

struct Notice {
    qint32 key, sub, status;
};
// Global because Collect gets no pointer to the fixture; SetUp empties it so that one test does
// not count another's notices.
std::vector<Notice> g_notices;
void Collect(qint32, qint32 key, qint32 sub, qint32 status)
{
    g_notices.push_back({key, sub, status});
}

HostVar Var(quint8 area, const char *address, qint32 count, quint8 station = 1)
{
    HostVar v;
    v.areaType = area;
    v.station = station;
    v.addressText = QString::fromLatin1(address);
    v.name = QString::fromLatin1(address);
    v.count = count;
    return v;
}

class Loop : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_notices.clear();
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        lineFd = server.hostFd();
        info.maxBlockLength = 16;
        info.defaultStation = 1;
        info.retryLimit = 2;
        info.writeMode = orvex::WriteToPlc;
        // The driver gets a pointer, and tests go on changing info after this call, so info has to
        // outlive the driver. It is declared before the driver and therefore destroyed after it.
        driver->SetComInfo(&info);
        driver->RegistCallBackFuncIntf(Collect, 0);
    }

    // One turn of the host's loop; returns the result code, or -1 when
    // nothing was sent.
    qint32 Turn()
    {
        const CommFrame *frame = driver->ComCommunication();
        if (!frame)
            return -1;
        // Clears the line before sending, so that bytes left over from an earlier reply are not
        // read as the start of this one.
        orvexsim::Flush(lineFd);
        const int timeout = frame->expectedReplyLength ? ReplyTimeoutMs : BroadcastTurnaroundMs;
        const QByteArray reply =
            orvexsim::Exchange(lineFd, frame->request, frame->expectedReplyLength, timeout);
        // After a timeout the reply may be empty and is still handed over: that is how the driver
        // learns of a silent station, and how a broadcast is completed.
        return driver->DataCom(reply, qint32(reply.size()))->resultCode;
    }

    // Turns until the scan-complete flag is set (bounded).
    void RunScan()
    {
        // Cleared first, so that a flag left from an earlier scan does not end the loop before a
        // turn is made.
        info.scanComplete = 0;
        for (int i = 0; i < 200 && info.scanComplete == 0; ++i)
            Turn();
        ASSERT_EQ(info.scanComplete, 1) << "the scan did not complete";
    }

    void RunUntilQueuesEmpty()
    {
        for (int i = 0; i < 200; ++i) {
            // A request may already have become a built frame in sendQueue, so all three must be
            // empty.
            if (driver->WriteQueue().isEmpty() && driver->OnceReadQueue().isEmpty() &&
                driver->sendQueue.isEmpty())
                return;
            Turn();
        }
        FAIL() << "queues did not drain";
    }

    QByteArray Read(qint32 area, const char *address, qint32 count, qint32 station = 1)
    {
        QByteArray data;
        // EXPECT rather than ASSERT, because the ASSERT macros do not compile in a function that
        // returns a value. The bytes come from the driver's own image; no request is sent.
        EXPECT_EQ(driver->GetRegisterData(area, QString::fromLatin1(address), station, data, count),
                  1);
        return data;
    }

    orvexsim::RtuServer server{{1, 2}};
    int lineFd = -1;
    ComInfo info;
    std::unique_ptr<Orvex> driver = std::make_unique<Orvex>();
};

TEST_F(Loop, CyclicScanOfAllFourAreasMatchesThePlc)
{
    orvexsim::PlcMemory &plc = server.memory(1);
    // Word addresses in text count bytes, so "200" is word 100. The values differ from word to
    // word, which exposes a block stored at a wrong offset.
    for (int i = 0; i < 40; ++i)
        plc.setWord(100 + i, quint16(0x1000 + 7 * i));
    const int area0Bits[] = {3, 9, 200};
    const int area1Bits[] = {0, 17, 18, 31};
    const int area2Bits[] = {5, 64, 1000};
    for (int b : area0Bits)
        plc.setBit(0, b, true);
    for (int b : area1Bits)
        plc.setBit(1, b, true);
    for (int b : area2Bits)
        plc.setBit(2, b, true);

    driver->ReCreatReadVarList({Var(3, "200", 40), Var(0, "0.0", 16), Var(0, "25.0", 1),
                                Var(1, "0.0", 40), Var(2, "0.0", 8), Var(2, "8.0", 8),
                                Var(2, "125.0", 1)});
    RunScan();

    const QByteArray words = Read(3, "200", 40);
    ASSERT_EQ(words.size(), 80);
    for (int i = 0; i < 40; ++i) {
        const quint16 w = quint16(quint8(words[2 * i]) | quint8(words[2 * i + 1]) << 8);
        EXPECT_EQ(w, plc.word(100 + i)) << "word " << 100 + i;
    }
    const struct {
        qint32 area;
        const char *address;
        qint32 count;
    } bitRanges[] = {
        {0, "0.0", 16}, {0, "25.0", 1}, {1, "0.0", 40}, {2, "0.0", 16}, {2, "125.0", 1}};
    for (const auto &r : bitRanges) {
        const QByteArray bits = Read(r.area, r.address, r.count);
        // Turns the byte part into a bit index: "25.0" gives 200 and "125.0" gives 1000. The bit
        // part is dropped, so each row has to start at bit 0 of a byte.
        const int start = QString::fromLatin1(r.address).split(QLatin1Char('.')).at(0).toInt() * 8;
        for (int i = 0; i < r.count; ++i)
            EXPECT_EQ(bits.at(i) == 1, plc.bit(r.area, start + i))
                << "area " << r.area << " bit " << start + i;
    }
}

TEST_F(Loop, MultiStationScanKeepsStationsApart)
{
    info.multiStation = 1;
    server.memory(1).setWord(10, 111);
    server.memory(2).setWord(10, 222);
    server.memory(2).setBit(1, 3, true);
    // The same addresses on both stations, listed out of station order. Two stations times two
    // areas make four blocks, as one request addresses one station and one area.
    const qint32 blocks = driver->ReCreatReadVarList(
        {Var(3, "20", 1, 2), Var(3, "20", 1, 1), Var(1, "0.0", 8, 2), Var(1, "0.0", 8, 1)});
    EXPECT_EQ(blocks, 4);
    RunScan();
    EXPECT_EQ(Read(3, "20", 1, 1), QByteArray::fromHex("6f00"));
    EXPECT_EQ(Read(3, "20", 1, 2), QByteArray::fromHex("de00"));
    EXPECT_EQ(Read(1, "0.3", 1, 2), QByteArray::fromHex("01"));
    EXPECT_EQ(Read(1, "0.3", 1, 1), QByteArray::fromHex("00"));
}

TEST_F(Loop, HostWritesReachThePlc)
{
    // 20 words cut into blocks of 16 and 4 (functions 16), one word (function 6),
    // coils of area 1 and area 2 (function 5).
    QByteArray words;
    for (int i = 0; i < 20; ++i) {
        words.append(char(i));
        words.append(char(0xA0 + i));
    }
    EXPECT_GT(
        driver->SetRegisterData(QStringLiteral("w"), 3, QStringLiteral("600"), 0, words, 20, 1, 0),
        0);
    EXPECT_GT(driver->SetRegisterData(QStringLiteral("one"), 3, QStringLiteral("900"), 0,
                                      QByteArray::fromHex("3412"), 1, 1, 0),
              0);
    // "1.2" is bit 1 * 8 + 2 = 10; the three value bytes set bit 10, clear bit 11 and set bit 12.
    EXPECT_GT(driver->SetRegisterData(QStringLiteral("c"), 1, QStringLiteral("1.2"), 0,
                                      QByteArray::fromHex("010001"), 3, 1, 0),
              0);
    EXPECT_GT(driver->SetRegisterData(QStringLiteral("d"), 2, QStringLiteral("4.0"), 0,
                                      QByteArray::fromHex("01"), 1, 1, 0),
              0);
    server.memory(1).setBit(1, 11, true); // cleared by the second coil write
    RunUntilQueuesEmpty();

    orvexsim::PlcMemory &plc = server.memory(1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(plc.word(300 + i), quint16((0xA0 + i) << 8 | i)) << "word " << 300 + i;
    EXPECT_EQ(plc.word(450), 0x1234);
    EXPECT_TRUE(plc.bit(1, 10));
    EXPECT_FALSE(plc.bit(1, 11));
    EXPECT_TRUE(plc.bit(1, 12));
    EXPECT_TRUE(plc.bit(2, 32));
    // The image took the values when the requests were built.
    EXPECT_EQ(Read(3, "900", 1), QByteArray::fromHex("3412"));
}

TEST_F(Loop, OneShotReadIsReportedAndStored)
{
    server.memory(1).setWord(70, 0xBEEF);
    VarItem once;
    // The two host keys set below come back in the notice, which lets the host match it to this
    // request.
    once.hostKey = 5;
    once.hostSubKey = 6;
    once.area = orvex::WordArea;
    once.addressText = QStringLiteral("140");
    once.count = 1;
    EXPECT_EQ(driver->AddListOnceReadVar(once, 0), 1);
    RunUntilQueuesEmpty();
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].key, 5);
    EXPECT_EQ(g_notices[0].sub, 6);
    EXPECT_EQ(g_notices[0].status, 1);
    EXPECT_EQ(Read(3, "140", 1), QByteArray::fromHex("efbe"));
}

TEST_F(Loop, BroadcastWriteReachesEveryStationWithoutAReply)
{
    VarItem write;
    write.direction = orvex::WriteDirection;
    write.area = orvex::WordArea;
    // A word index, not the byte address used in the text form: "66" would name the same word.
    write.address = 33;
    write.count = 1;
    write.station = 0;
    write.value = QByteArray::fromHex("0700");
    driver->AddListWriteVar(write, 0);
    // Station 0 expects no reply, so the turn hands over no bytes and still has to count as a
    // success.
    EXPECT_EQ(Turn(), 1);
    EXPECT_EQ(server.memory(1).word(33), 7);
    EXPECT_EQ(server.memory(2).word(33), 7);
}

TEST_F(Loop, SilentStationIsGivenUpAndOnlyItsWritesArePurged)
{
    info.multiStation = 1;
    info.retryLimit = 1;
    server.setSilent(2, true);
    driver->ReCreatReadVarList({Var(3, "0", 1, 2)});
    EXPECT_EQ(driver->SetRegisterData(QStringLiteral("a"), 3, QStringLiteral("10"), 1,
                                      QByteArray::fromHex("0100"), 1, 0, 0),
              1);
    EXPECT_EQ(Turn(), 1) << "station 1's write goes first";
    driver->SetRegisterData(QStringLiteral("b"), 3, QStringLiteral("10"), 2,
                            QByteArray::fromHex("0200"), 1, 0, 0);
    driver->SetRegisterData(QStringLiteral("c"), 3, QStringLiteral("12"), 1,
                            QByteArray::fromHex("0300"), 1, 0, 0);
    // Station 2's write times out, is sent again, and is given up.
    EXPECT_EQ(Turn(), 0);
    EXPECT_EQ(Turn(), 41);
    // Giving up on station 2 removed its write "b" and left "c" for station 1, which was queued
    // behind it.
    ASSERT_EQ(driver->WriteQueue().size(), 1);
    EXPECT_EQ(driver->WriteQueue().first().station, 1);
    RunUntilQueuesEmpty();
    EXPECT_EQ(server.memory(1).word(5), 1);
    EXPECT_EQ(server.memory(1).word(6), 3);
    EXPECT_EQ(server.memory(2).word(5), 0);
}

struct LineFault {
    const char *name;
    orvexsim::FaultRates rates;
    qint32 giveUpCode;
};

// WithParamInterface instead of TestWithParam, which would bring in a second ::testing::Test base
// beside the one from Loop.
class FaultyLine : public Loop, public ::testing::WithParamInterface<LineFault> {};

// Each fault on every reply: retried up to the limit, then given up with the
// reason's code; the image never takes a rejected reply; once the line is
// clean again the next exchange succeeds.
TEST_P(FaultyLine, RetriesGivesUpAndRecovers)
{
    const LineFault &c = GetParam();
    orvexsim::LineRelay relay(server.hostFd(), 1234);
    QString error;
    ASSERT_TRUE(relay.start(&error)) << error.toStdString();
    lineFd = relay.hostFd();
    server.memory(1).setWord(50, 0x4242);
    driver->ReCreatReadVarList({Var(3, "100", 2)});
    relay.setFaults(c.rates);
    // With retryLimit 2 the first send and the first retry return 0; the third failure gives up.
    EXPECT_EQ(Turn(), 0);
    EXPECT_EQ(Turn(), 0);
    EXPECT_EQ(Turn(), c.giveUpCode);
    EXPECT_EQ(Read(3, "100", 1), QByteArray::fromHex("0000"));
    relay.setFaults(orvexsim::FaultRates{});
    EXPECT_EQ(Turn(), 1);
    EXPECT_EQ(Read(3, "100", 1), QByteArray::fromHex("4242"));
    relay.stop();
}

orvexsim::FaultRates Rates(double drop, double corrupt, double truncate)
{
    orvexsim::FaultRates r;
    r.drop = drop;
    r.corrupt = corrupt;
    r.truncate = truncate;
    return r;
}

// The result codes tell the causes apart: 41 when nothing came, 11 when a reply came damaged, 71
// when it came short.
INSTANTIATE_TEST_SUITE_P(Faults, FaultyLine,
                         ::testing::Values(LineFault{"dropped", Rates(1, 0, 0), 41},
                                           LineFault{"corrupted", Rates(0, 1, 0), 11},
                                           LineFault{"truncated", Rates(0, 0, 1), 71}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
