// Validation of replies against the request they answer.
//
// Replies are the worked examples of the reply format; the CRCs of the other
// rows were worked out by hand with the CRC-16/MODBUS parameters,
// independently of this code.
#include "core/driver.h"
#include "protocol/reply_check.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <string>

namespace {

constexpr qint32 Rejected = 0;
constexpr qint32 Data = 1;
constexpr qint32 NoData = 2;
constexpr qint32 Read = 0;
constexpr qint32 Write = 1;

struct ReplyCase {
    const char *name;
    qint32 station, direction; // of the request in flight
    std::string reply;         // hex
    qint32 received;
    qint32 verdict;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// A zero-filled reply of length bytes with the given last two bytes.
std::string ZerosThen(int length, const std::string &lastTwo)
{
    return std::string(size_t(2 * (length - 2)), '0') + lastTwo;
}

// A 65540-byte reply that starts 01 04 and ends with the CRC of just those
// two bytes (low 01, high E3): a CRC window taken modulo 65536 would cover
// only them and pass.
std::string WrappedWindow()
{
    return "0104" + std::string(size_t(2 * (65538 - 2)), '0') + "01E3";
}

const ReplyCase kReplyCases[] = {
    // Worked examples.
    {"read_reply", 1, Read, "0104041234567880B0", 9, Data},
    {"read_reply_data_altered", 1, Read, "0104041234567980B0", 9, Rejected},
    {"coil_write_echo", 1, Write, "01050146FF006C13", 8, NoData},
    {"broadcast_nothing_received", 0, Write, "DEADBEEF", 0, NoData},
    {"broadcast_read_nothing_received", 0, Read, "", 0, NoData},
    {"crc_bytes_swapped", 1, Read, "01040412345678B080", 9, Rejected},
    {"buffer_one_byte_short", 1, Read, "0104041234567880", 9, Rejected},
    {"other_station_correct_crc", 1, Read, "02040412345678B3B0", 9, Data},
    {"other_function_correct_crc", 1, Write, "01060005123494BC", 8, NoData},
    {"direction_2", 1, 2, "01050146FF006C13", 8, Rejected},
    {"exception_reply_to_read", 1, Read, "018402C2C1", 5, Data},
    {"exception_reply_to_write", 1, Write, "018402C2C1", 5, NoData},
    // A broadcast that did get bytes is checked like any reply.
    {"broadcast_bytes_received", 0, Write, "00050146FF006DC2", 8, NoData},
    {"broadcast_bytes_bad_crc", 0, Write, "00050146FF006DC3", 8, Rejected},
    // Only the received bytes count.
    {"bytes_beyond_received_ignored", 1, Read, "0104041234567880B0EEEE", 9, Data},
    {"empty_window_is_initial_crc", 1, Read, "FFFF", 2, Data},
    {"largest_length", 1, Read, ZerosThen(65535, "54FE"), 65535, Data},
    // Lengths that would send the check outside the reply.
    {"received_minus_1", 1, Read, "0104041234567880B0", -1, Rejected},
    {"received_0_not_broadcast", 1, Read, "0104041234567880B0", 0, Rejected},
    {"received_1", 1, Read, "0104041234567880B0", 1, Rejected},
    {"broadcast_received_minus_1", 0, Write, "FFFF", -1, Rejected},
    {"broadcast_received_1", 0, Write, "FFFF", 1, Rejected},
    {"received_above_buffer", 1, Read, "0104041234567880B0", 10, Rejected},
    {"received_far_above_buffer", 1, Read, "0104041234567880B0", std::numeric_limits<qint32>::max(),
     Rejected},
    {"received_above_65535", 1, Read, WrappedWindow(), 65540, Rejected},
};

class ReplyCheck : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCheck, Verdict)
{
    const ReplyCase &c = GetParam();
    CommFrame request;
    request.item.station = c.station;
    request.item.direction = c.direction;
    const QByteArray reply = QByteArray::fromHex(QByteArray(c.reply.data()));
    EXPECT_EQ(JudgeReply(request, reply, c.received), c.verdict);
}

// The driver judges a reply against the head of its send queue.
TEST(ReplyCheckOfTheDriver, JudgesAgainstTheRequestInFlight)
{
    auto driver = std::make_unique<Orvex>();
    CommFrame head;
    head.item.station = 1;
    head.item.direction = Write;
    driver->sendQueue.append(head);
    EXPECT_EQ(driver->CheckReply(QByteArray::fromHex("01050146FF006C13"), 8), NoData);
    EXPECT_EQ(driver->CheckReply(QByteArray::fromHex("01050146FF006C14"), 8), Rejected);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyCheck, ::testing::ValuesIn(kReplyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReplyCheckWithoutRequest, Rejects)
{
    auto driver = std::make_unique<Orvex>();
    EXPECT_EQ(driver->CheckReply(QByteArray::fromHex("01050146FF006C13"), 8), Rejected);
}

} // namespace
