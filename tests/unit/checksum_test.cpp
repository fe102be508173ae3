// CRC-16/MODBUS and the additive sum.
#include "protocol/checksum.h"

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

// The plain bit-serial definition of CRC-16/MODBUS, one shift per bit, least
// significant bit first: the oracle the driver's table form is held to.
quint16 BitSerialCrc16(const quint8 *bytes, size_t length)
{
    quint16 crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// Agreement on every byte value, alone and after every byte value (so every
// table entry is met from every register value a byte can leave), and on
// every length a reply or request can have.
TEST(Checksums, TableFormAgreesWithBitSerialForm)
{
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const quint8 pair[2] = {quint8(first), quint8(second)};
            ASSERT_EQ(CalcCrc16(pair, 2), BitSerialCrc16(pair, 2)) << first << " " << second;
        }
        const quint8 single = quint8(first);
        ASSERT_EQ(CalcCrc16(&single, 1), BitSerialCrc16(&single, 1)) << first;
    }
    std::vector<quint8> buffer(1024);
    quint32 state = 12345;
    for (quint8 &b : buffer) {
        state = state * 1103515245u + 12345u;
        b = quint8(state >> 16);
    }
    for (size_t length = 0; length <= buffer.size(); ++length)
        ASSERT_EQ(CalcCrc16(buffer.data(), quint16(length)), BitSerialCrc16(buffer.data(), length))
            << length;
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
