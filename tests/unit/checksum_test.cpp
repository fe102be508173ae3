// CRC-16/MODBUS and the additive sum.
#include "protocol/checksum.h"
#include "protocol/crc_table.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct CrcCase {
    const char *name;
    QByteArray bytes;
    quint16 expected;
};

// Expected values are the check value of the CRC catalogue and CRCs of the
// standard Modbus example frames, worked independently of this code.
const CrcCase kCrcCases[] = {
    {"empty_is_initial_value", QByteArray(), 0xFFFF},
    {"catalogue_check_value", QByteArray("123456789"), 0x4B37},
    {"read_input_registers_frame", QByteArray::fromHex("0104759500 02"), 0xEB7B},
    {"write_single_coil_frame", QByteArray::fromHex("01050146FF00"), 0x136C},
    {"read_reply", QByteArray::fromHex("010404123456 78"), 0xB080},
};

class Crc16 : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16, MatchesReference)
{
    const CrcCase &c = GetParam();
    EXPECT_EQ(CalcCrc16(c.bytes.constData(), quint16(c.bytes.size())), c.expected);
    EXPECT_EQ(Crc16ByTable(c.bytes.constData(), quint16(c.bytes.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Crc16, ::testing::ValuesIn(kCrcCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Checksums, LengthCountsModulo65536)
{
    std::vector<quint8> buffer(65536 + 16);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = quint8(i * 7 + 3);
    const int wrapped = 65536 + 5;
    EXPECT_EQ(CalcCrc16(buffer.data(), quint16(wrapped)), CalcCrc16(buffer.data(), 5));
    EXPECT_EQ(CalcSum(buffer.data(), quint16(wrapped)), CalcSum(buffer.data(), 5));
    EXPECT_EQ(CalcCrc16(buffer.data(), quint16(65536)), 0xFFFF);
}

// The table form that checks replies must agree with the bit-serial form on
// every byte value and on every length a reply can have.
TEST(Checksums, TableAgreesWithBitSerial)
{
    std::vector<quint8> buffer(300);
    quint32 state = 12345;
    for (quint8 &b : buffer) {
        state = state * 1103515245u + 12345u;
        b = quint8(state >> 16);
    }
    for (int i = 0; i < 256; ++i)
        buffer[i] = quint8(i);
    for (quint16 length = 0; length <= buffer.size(); ++length)
        ASSERT_EQ(Crc16ByTable(buffer.data(), length), CalcCrc16(buffer.data(), length)) << length;
    for (int offset = 0; offset < 256; ++offset)
        ASSERT_EQ(Crc16ByTable(buffer.data() + offset, 1), CalcCrc16(buffer.data() + offset, 1));
}

TEST(Checksums, SumOfBytes)
{
    EXPECT_EQ(CalcSum(nullptr, 0), 0);
    const QByteArray ff(21, char(0xFF));
    const qint32 sum = CalcSum(ff.constData(), quint16(ff.size()));
    EXPECT_EQ(sum, 21 * 255);
    EXPECT_EQ(sum & 0xFF, 0xEB);
    // Bytes count unsigned: 0x80 is 128, not -128.
    const QByteArray high = QByteArray::fromHex("8001");
    EXPECT_EQ(CalcSum(high.constData(), 2), 129);
    // The largest span cannot overflow.
    const std::vector<quint8> all(65535, 0xFF);
    EXPECT_EQ(CalcSum(all.data(), 65535), 65535 * 255);
}

} // namespace
