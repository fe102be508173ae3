// Every kind of CRC-framed request handed to a real Modbus RTU server
// (libmodbus, stations 1 and 2, on a pseudo-terminal): the server must take
// it, answer with a normal reply of exactly the length the frame expects (or
// stay silent for station 0), and hold afterwards what a write carried.
#include "core/driver.h"
#include "sim/host_line.h"
#include "sim/rtu_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int ReplyTimeoutMs = 2000;
constexpr int BroadcastWaitMs = 100;
constexpr int TrailingBytesWaitMs = 30;
constexpr quint8 ExceptionBit = 0x80;

enum class Build { Read, Write };

// Memory of the row's area from its address on: bits as 0/1 in the bit
// areas, words in area 3.
using Cells = std::vector<int>;

struct PeerCase {
    const char *name;
    Build build;
    qint32 station, area, address, count;
    const char *value;   // hex value bytes of a write
    Cells before, after; // the server's memory before the request and after it
    const char *payload; // hex data bytes of a read reply
};

void PrintTo(const PeerCase &c, std::ostream *os)
{
    *os << c.name;
}

// Payload bytes carry bits lowest first: 1,0,1,0,0,0,0,0 is 0x05.
const PeerCase kPeerCases[] = {
    {"read_input_registers",
     Build::Read,
     1,
     3,
     100,
     2,
     "",
     {0x1234, 0x5678},
     {0x1234, 0x5678},
     "12345678"},
    {"read_coils",
     Build::Read,
     1,
     1,
     0,
     2,
     "",
     {1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1},
     {1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1},
     "058F"},
    {"read_inputs_station_2",
     Build::Read,
     2,
     0,
     8,
     1,
     "",
     {0, 1, 0, 0, 0, 0, 0, 1},
     {0, 1, 0, 0, 0, 0, 0, 1},
     "82"},
    {"read_aux_bits",
     Build::Read,
     1,
     2,
     16,
     1,
     "",
     {1, 1, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0, 0, 0},
     "03"},
    {"write_aux_coil_on", Build::Write, 1, 2, 5, 1, "01", {0}, {1}, ""},
    {"write_coil_on", Build::Write, 1, 1, 3, 1, "01", {0}, {1}, ""},
    {"write_coil_value_2_is_off", Build::Write, 1, 1, 4, 1, "02", {1}, {0}, ""},
    {"write_single_register", Build::Write, 1, 3, 10, 1, "3412", {0}, {0x1234}, ""},
    {"write_multiple_registers_station_2",
     Build::Write,
     2,
     3,
     0,
     2,
     "34127856",
     {0, 0},
     {0x1234, 0x5678},
     ""},
    {"write_registers_short_value",
     Build::Write,
     1,
     3,
     40,
     2,
     "341278",
     {0x1111, 0x2222},
     {0x1234, 0x0078},
     ""},
    {"broadcast_read", Build::Read, 0, 3, 100, 2, "", {0x1234, 0x5678}, {0x1234, 0x5678}, ""},
    {"broadcast_coil", Build::Write, 0, 1, 7, 1, "01", {0}, {1}, ""},
    {"broadcast_single_register", Build::Write, 0, 3, 30, 1, "CDAB", {0}, {0xABCD}, ""},
    {"broadcast_multiple_registers",
     Build::Write,
     0,
     3,
     20,
     2,
     "34127856",
     {0, 0},
     {0x1234, 0x5678},
     ""},
};

class ModbusPeer : public ::testing::TestWithParam<PeerCase> {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        driver->SetComInfo(&info);
    }

    // The stations whose memory the row concerns: a broadcast reaches all.
    std::vector<int> Stations(const PeerCase &c) const
    {
        return c.station == 0 ? std::vector<int>{1, 2} : std::vector<int>{c.station};
    }

    void Load(const PeerCase &c)
    {
        for (const int s : Stations(c))
            for (size_t i = 0; i < c.before.size(); ++i)
                Set(server.memory(s), c.area, c.address + int(i), c.before[i]);
    }

    static void Set(orvexsim::PlcMemory &m, int area, int index, int v)
    {
        if (area == orvex::WordArea)
            m.setWord(index, quint16(v));
        else
            m.setBit(area, index, v != 0);
    }

    static int Get(const orvexsim::PlcMemory &m, int area, int index)
    {
        return area == orvex::WordArea ? int(m.word(index)) : int(m.bit(area, index));
    }

    // A broadcast gets no reply to wait for; a write is done once the server
    // has counted it.
    void AwaitBroadcast(const PeerCase &c, quint64 servedBefore)
    {
        if (c.build != Build::Write)
            return;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplyTimeoutMs);
        while (server.requestsServed() == servedBefore &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(server.requestsServed(), servedBefore) << "the broadcast write was not taken";
    }

    orvexsim::RtuServer server{{1, 2}};
    std::unique_ptr<Orvex> driver = std::make_unique<Orvex>();
    ComInfo info;
};

TEST_P(ModbusPeer, ServerTakesTheRequest)
{
    const PeerCase &c = GetParam();
    Load(c);
    VarItem item;
    item.direction = c.build == Build::Write ? 1 : 0;
    item.station = c.station;
    item.area = c.area;
    item.address = c.address;
    item.count = c.count;
    item.value = QByteArray::fromHex(c.value);
    if (c.build == Build::Write)
        driver->MakeWriteFrame(item);
    else
        driver->MakeReadFrame(item);
    ASSERT_EQ(driver->sendQueue.size(), 1);
    const CommFrame &frame = driver->sendQueue.first();

    const quint64 servedBefore = server.requestsServed();
    const int fd = server.hostFd();
    const int timeout = frame.expectedReplyLength ? ReplyTimeoutMs : BroadcastWaitMs;
    const QByteArray reply =
        orvexsim::Exchange(fd, frame.request, frame.expectedReplyLength, timeout);
    ASSERT_EQ(reply.size(), frame.expectedReplyLength) << reply.toHex(' ').toStdString();
    EXPECT_TRUE(orvexsim::ReadLine(fd, 1, TrailingBytesWaitMs).isEmpty())
        << "more bytes than expected";

    if (c.station == 0) {
        AwaitBroadcast(c, servedBefore);
    } else {
        EXPECT_EQ(quint8(reply[1]) & ExceptionBit, 0)
            << "exception reply " << reply.toHex(' ').toStdString();
        EXPECT_EQ(driver->CheckReply(reply, qint32(reply.size())), c.build == Build::Write ? 2 : 1);
        if (c.build == Build::Read) {
            EXPECT_EQ(reply.mid(frame.replyDataOffset, frame.replyDataLength)
                          .toHex()
                          .toUpper()
                          .toStdString(),
                      std::string(c.payload));
        } else {
            // A write response repeats station, function, address and the
            // value or quantity of the request.
            EXPECT_EQ(reply.left(6).toHex(' ').toStdString(),
                      frame.request.left(6).toHex(' ').toStdString());
        }
    }
    for (const int s : Stations(c))
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(Get(server.memory(s), c.area, c.address + int(i)), c.after[i])
                << "station " << s << ", element " << i;
}

INSTANTIATE_TEST_SUITE_P(Requests, ModbusPeer, ::testing::ValuesIn(kPeerCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
