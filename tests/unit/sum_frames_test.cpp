// Requests of the sum framing: header fields, value bytes, the length byte,
// the checksum, the Modbus reply each request expects, and the image rule.
//
// Expected frames are the worked examples of the wire format; the other rows
// were laid out and summed by hand from the header layout.
#include "unit/queued_frame.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <string>

namespace {

constexpr qint32 MaxInt = std::numeric_limits<qint32>::max();

enum class Build { Read, Write };

struct SumCase {
    const char *name;
    Build build;
    qint32 hostKey, direction, originMark, station, area, address, count, aux1, aux2;
    QByteArray value;
    Expected expected;
};

void PrintTo(const SumCase &c, std::ostream *os)
{
    *os << c.name;
}

// Head of the worked write example: host key 3, write, origin 7, station 1,
// area 3, address 300, count 2, both auxiliaries 0.
const std::string kExampleWriteFields = "030107010003"
                                        "0000012C"
                                        "0002"
                                        "00000000"
                                        "00000000";

const SumCase kSumCases[] = {
    // Worked examples.
    {"read_registers",
     Build::Read,
     3,
     0,
     7,
     1,
     3,
     300,
     2,
     0,
     0,
     {},
     {"16030007010003"
      "0000012C"
      "0002"
      "00000000"
      "00000000"
      "53",
      9, 3, 4}},
    {"write_registers",
     Build::Write,
     3,
     1,
     7,
     1,
     3,
     300,
     2,
     0,
     0,
     Hex("34127856"),
     {"1A" + kExampleWriteFields +
          "34127856"
          "6C",
      8, 0, 0}},
    {"read_bits_aux1_minus_one",
     Build::Read,
     0,
     0,
     0,
     1,
     1,
     16,
     2,
     -1,
     0,
     {},
     {"16000000010001"
      "00000010"
      "0002"
      "FFFFFFFF"
      "00000000"
      "26",
      7, 3, 2}},
    {"area_7_reads_registers",
     Build::Read,
     0,
     0,
     0,
     1,
     7,
     0,
     2,
     0,
     0,
     {},
     {"16000000010007"
      "00000000"
      "0002"
      "00000000"
      "00000000"
      "20",
      9, 3, 4}},
    {"negative_area_reads_registers",
     Build::Read,
     0,
     0,
     0,
     1,
     -1,
     0,
     2,
     0,
     0,
     {},
     {"1600000001FFFF"
      "00000000"
      "0002"
      "00000000"
      "00000000"
      "17",
      9, 3, 4}},
    // Fields wider than their place keep their low bits; the reply expected
    // follows the item's own count.
    {"fields_keep_low_bits",
     Build::Read,
     0x1FF,
     0x100,
     0x200,
     0x102,
     0x10003,
     -2,
     0x10002,
     0,
     0x12345678,
     {},
     {"16FF0000020003"
      "FFFFFFFE"
      "0002"
      "00000000"
      "12345678"
      "2B",
      2 * 0x10002 + 5, 3, 2 * 0x10002}},
    // A total length above 255 keeps its low byte: 22 + 234 = 256.
    {"length_byte_keeps_low_bits",
     Build::Write,
     3,
     1,
     7,
     1,
     3,
     300,
     2,
     0,
     0,
     QByteArray(234, char(0x01)),
     {"00" + kExampleWriteFields + Repeat("01", 234) + "28", 8, 0, 0}},
    // Beyond 65535 bytes the checksum spans the frame length modulo 65536:
    // 21 + 65524 bytes sum only their first 9, 0A 03 01 07 01 00 03 00 00.
    {"checksum_span_is_16_bits",
     Build::Write,
     3,
     1,
     7,
     1,
     3,
     300,
     2,
     0,
     0,
     QByteArray(65524, char(0xFF)),
     {"0A" + kExampleWriteFields + Repeat("FF", 65524) + "19", 8, 0, 0}},
    // The broadcast station expects nothing back.
    {"broadcast_read",
     Build::Read,
     3,
     0,
     7,
     0,
     3,
     300,
     2,
     0,
     0,
     {},
     {"16030007000003"
      "0000012C"
      "0002"
      "00000000"
      "00000000"
      "52",
      0, 0, 0}},
    {"broadcast_write",
     Build::Write,
     3,
     1,
     7,
     0,
     3,
     300,
     2,
     0,
     0,
     Hex("34127856"),
     {"1A030107000003"
      "0000012C"
      "0002"
      "00000000"
      "00000000"
      "34127856"
      "6B",
      0, 0, 0}},
    // Counts: a write sends whatever count it carries; a read needs a reply
    // length that can exist.
    {"write_negative_count",
     Build::Write,
     0,
     1,
     0,
     1,
     3,
     0,
     -1,
     0,
     0,
     Hex("3412"),
     {"18000100010003"
      "00000000"
      "FFFF"
      "00000000"
      "00000000"
      "3412"
      "61",
      8, 0, 0}},
    {"largest_bit_read",
     Build::Read,
     0,
     0,
     0,
     1,
     1,
     0,
     MaxInt - 5,
     0,
     0,
     {},
     {"16000000010001"
      "00000000"
      "FFFA"
      "00000000"
      "00000000"
      "11",
      MaxInt, 3, MaxInt - 5}},
    {"read_negative_count", Build::Read, 0, 0, 0, 1, 3, 0, -1, 0, 0, {}, {"", 0, 0, 0}},
    {"broadcast_read_count_minus_5", Build::Read, 0, 0, 0, 0, 1, 0, -5, 0, 0, {}, {"", 0, 0, 0}},
    {"bit_read_reply_beyond_32_bits",
     Build::Read,
     0,
     0,
     0,
     1,
     1,
     0,
     MaxInt - 4,
     0,
     0,
     {},
     {"", 0, 0, 0}},
    {"register_read_reply_beyond_32_bits",
     Build::Read,
     0,
     0,
     0,
     1,
     3,
     0,
     MaxInt / 2,
     0,
     0,
     {},
     {"", 0, 0, 0}},
};

class SumFrames : public BuilderFixture, public ::testing::TestWithParam<SumCase> {
protected:
    SumFrames() : BuilderFixture(1) {}
};

TEST_P(SumFrames, QueuesTheRequestWithItsReplyShape)
{
    const SumCase &c = GetParam();
    VarItem item;
    item.hostKey = c.hostKey;
    item.direction = c.direction;
    item.originMark = c.originMark;
    item.station = c.station;
    item.area = c.area;
    item.address = c.address;
    item.count = c.count;
    item.aux1 = c.aux1;
    item.aux2 = c.aux2;
    item.value = c.value;
    if (c.build == Build::Write)
        driver->MakeSumWriteFrame(item);
    else
        driver->MakeSumReadFrame(item);

    ExpectQueued(*driver, info, c.expected);
    if (!driver->sendQueue.isEmpty()) {
        EXPECT_EQ(driver->sendQueue.first().item.aux1, c.aux1);
        EXPECT_EQ(driver->sendQueue.first().item.value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, SumFrames, ::testing::ValuesIn(kSumCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
