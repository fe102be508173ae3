// The tool's reading of frames: checksum, exception replies, and the meaning
// lines of the trace. Frames are the worked examples of Modbus RTU requests
// (the CRC bytes checked against an independent CRC-16/MODBUS computation).
#include "loop/exchange_loop.h"
#include "modbus/frame_meaning.h"
#include "modbus/rtu_crc.h"
#include "scripted_line.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// CRC-16/MODBUS by its definition, one bit at a time: the reference the
// tool's table must agree with.
quint16 BitSerialCrc(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

TEST(Crc16Modbus, EveryTableEntryAgreesWithTheBitSerialDefinition)
{
    // A single byte after the initial 0xFFFF reaches every entry of the
    // table once; two bytes also check how the register carries over.
    for (int first = 0; first < 256; ++first) {
        const QByteArray one(1, char(first));
        ASSERT_EQ(Crc16Modbus(one.constData(), 1), BitSerialCrc(one)) << "byte " << first;
        const QByteArray two = one + char(255 - first);
        ASSERT_EQ(Crc16Modbus(two.constData(), 2), BitSerialCrc(two))
            << "bytes " << first << ", " << 255 - first;
    }
}

TEST(Crc16Modbus, EveryLengthAndAlignmentAgreesWithTheBitSerialDefinition)
{
    // Eight bytes are taken per step: every length up to the largest RTU
    // frame and past it, so each count of bytes left over after the steps
    // is met, starting at every offset within a step. The bytes are those
    // of a fixed linear congruential sequence: every value comes at every
    // position of a step somewhere.
    QByteArray bytes;
    quint32 state = 12345;
    for (int i = 0; i < 320; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.append(char(state >> 16));
    }
    for (int offset = 0; offset < 8; ++offset) {
        for (int size = 0; offset + size <= bytes.size(); ++size) {
            ASSERT_EQ(Crc16Modbus(bytes.constData() + offset, size),
                      BitSerialCrc(bytes.mid(offset, size)))
                << "offset " << offset << ", " << size << " bytes";
        }
    }
}

TEST(Crc16Modbus, GivesTheStandardCheckValueAndClosesKnownFrames)
{
    EXPECT_EQ(Crc16Modbus("123456789", 9), 0x4B37);
    EXPECT_EQ(Crc16Modbus("", 0), 0xFFFF);
    QByteArray frame = Hex("010475950002");
    AppendCrc(frame);
    EXPECT_EQ(frame, Hex("0104759500027BEB"));
    for (const char *good : {"0104759500027BEB", "018302C0F1",
                             "01040412345678"
                             "80B0"}) {
        const QByteArray f = Hex(good);
        EXPECT_TRUE(HasGoodCrc(f.constData(), int(f.size()))) << good;
    }
    for (const char *bad : {"0104759500027BEC",
                            "01040412345678"
                            "B080",
                            "01", ""}) {
        const QByteArray f = Hex(bad);
        EXPECT_FALSE(HasGoodCrc(f.constData(), int(f.size()))) << bad;
    }
}

TEST(ExceptionName, NamesEveryStandardCode)
{
    const std::array<std::pair<int, const char *>, 10> rows{{
        {1, "illegal function"},
        {2, "illegal data address"},
        {3, "illegal data value"},
        {4, "server device failure"},
        {5, "acknowledge"},
        {6, "server device busy"},
        {8, "memory parity error"},
        {10, "gateway path unavailable"},
        {11, "gateway target device failed to respond"},
        {7, "exception 7"},
    }};
    for (const auto &[code, name] : rows)
        EXPECT_EQ(ExceptionName(code), QLatin1String(name)) << code;
}

TEST(ExceptionCode, RecognisesOnlyCompleteSoundExceptionReplies)
{
    const std::array<std::pair<const char *, int>, 5> rows{{
        {"018302C0F1", 2},  // read holding registers, illegal data address
        {"018402C2C1", 2},  // read input registers, illegal data address
        {"018302C0F0", -1}, // CRC broken
        {"018302C0", -1},   // cut short
        {"01040412345678"
         "80B0",
         -1}, // a normal reply
    }};
    for (const auto &[hex, code] : rows) {
        const QByteArray f = Hex(hex);
        EXPECT_EQ(ExceptionCode(f.constData(), int(f.size())), code) << hex;
    }
}

TEST(DescribeRequest, SaysStationFunctionAddressAndQuantity)
{
    struct Row {
        const char *hex;
        bool sum;
        const char *meaning;
    };
    const std::array<Row, 7> rows{{
        {"0104759500027BEB", false, "station 1 read input registers (4) address 30101 quantity 2"},
        {"010100010010"
         "6C06",
         false, "station 1 read coils (1) address 1 quantity 16"},
        {"010501"
         "46FF006C13",
         false, "station 1 write single coil (5) address 326 ON"},
        {"01069CAF12349ACC", false, "station 1 write single register (6) address 40111 value 4660"},
        {"01109CA50002041234567"
         "8BBDA",
         false, "station 1 write multiple registers (16) address 40101 quantity 2"},
        {"0104759500027BEC", false,
         "station 1 read input registers (4) address 30101 quantity 2, CRC failure"},
        {"160300070100030000012C000200000000000000"
         "0053",
         true, "sum frame station 1 read area 3 address 300 count 2"},
    }};
    for (const Row &r : rows) {
        const QByteArray f = Hex(r.hex);
        EXPECT_EQ(DescribeRequest(f.constData(), int(f.size()), r.sum), QLatin1String(r.meaning))
            << r.hex;
    }
}

TEST(ClassifyReply, JudgesWhatCameAgainstTheExpectedLength)
{
    struct Row {
        const char *hex;
        int expected;
        bool driverAccepted;
        ReplyKind kind;
        int exception;
    };
    const std::array<Row, 12> rows{{
        {"01040412345678"
         "80B0",
         9, false, ReplyKind::Good, -1},
        {"01040412345678"
         "B080",
         9, false, ReplyKind::CrcFailure, -1},
        {"0104041234", 9, false, ReplyKind::WrongLength, -1},
        {"", 9, false, ReplyKind::Timeout, -1},
        {"", 0, false, ReplyKind::Broadcast, -1},
        {"018402C2C1", 9, false, ReplyKind::Exception, 2},
        {"0104759500027BEB", 0, false, ReplyKind::WrongLength, -1}, // bytes after a broadcast
        {"FFFF", -1, false, ReplyKind::CrcFailure, -1},             // nothing before the CRC
        // Replies the driver took: it found the CRC sound, the rest is still
        // the tool's own reading.
        {"01040412345678"
         "80B0",
         9, true, ReplyKind::Good, -1},
        {"", 0, true, ReplyKind::Broadcast, -1},
        {"018402C2C1", -1, true, ReplyKind::Exception, 2}, // an open length lets it through
        {"FFFF", -1, true, ReplyKind::CrcFailure, -1},     // the CRC of no bytes is 0xFFFF
    }};
    for (const Row &r : rows) {
        const QByteArray f = Hex(r.hex);
        int exception = 0;
        EXPECT_EQ(
            ClassifyReply(f.constData(), int(f.size()), r.expected, r.driverAccepted, &exception),
            r.kind)
            << r.hex << (r.driverAccepted ? " taken by the driver" : "");
        EXPECT_EQ(exception, r.exception) << r.hex;
    }
}

} // namespace
