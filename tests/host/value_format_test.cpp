// Display types: text to the driver's value bytes (low byte first per word)
// and back. Expected bytes come from the IEEE 754 and two's-complement
// encodings of the values, worked out by hand.
#include "model/value_format.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

constexpr WordOrder High = WordOrder::HighFirst;
constexpr WordOrder Low = WordOrder::LowFirst;

struct Row {
    DisplayType type;
    WordOrder order;
    const char *text;
    const char *bytes;     // hex, as the driver takes and gives them
    const char *formatted; // the text shown for those bytes
};

const std::array<Row, 14> Rows{{
    {DisplayType::Bit, High, "on", "01", "1"},
    {DisplayType::Bit, High, "0", "00", "0"},
    {DisplayType::UInt16, High, "4660", "3412", "4660"}, // 0x1234
    {DisplayType::UInt16, High, "0x10", "1000", "16"},
    {DisplayType::UInt16, High, "010", "0A00", "10"}, // a leading zero is not octal
    {DisplayType::UInt16, High, "65535", "FFFF", "65535"},
    {DisplayType::Int16, High, "-2", "FEFF", "-2"},
    {DisplayType::Int16, High, "-32768", "0080", "-32768"},
    {DisplayType::UInt32, High, "305419896", "34127856",
     "305419896"}, // 0x12345678: word 0x1234 first
    {DisplayType::UInt32, Low, "305419896", "78563412", "305419896"}, // word 0x5678 first
    {DisplayType::Int32, High, "-1", "FFFFFFFF", "-1"},
    {DisplayType::Int32, High, "-65536", "FFFF0000", "-65536"}, // 0xFFFF0000
    {DisplayType::Float32, High, "1.5", "C03F0000", "1.5"},     // 0x3FC00000
    {DisplayType::Float32, Low, "-2.25",
     "0000"
     "10C0",
     "-2.25"}, // 0xC0100000
}};

TEST(EncodeValue, GivesTheDriverBytesOfEachType)
{
    for (const Row &r : Rows) {
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(EncodeValue(r.type, r.order, QLatin1String(r.text), &bytes, &error))
            << r.text << ": " << qPrintable(error);
        EXPECT_EQ(bytes.toHex().toUpper(), QByteArray(r.bytes)) << r.text;
    }
}

TEST(FormatValue, ReadsTheDriverBytesOfEachType)
{
    for (const Row &r : Rows) {
        const QByteArray bytes = QByteArray::fromHex(r.bytes);
        EXPECT_EQ(FormatValue(r.type, r.order, bytes, 0), QLatin1String(r.formatted)) << r.bytes;
    }
}

TEST(FormatValue, TakesTheIndexedValueAndReadsMissingBytesAsZero)
{
    const QByteArray words = QByteArray::fromHex("0100"
                                                 "0200"
                                                 "0300");
    EXPECT_EQ(FormatValue(DisplayType::UInt16, High, words, 2), QStringLiteral("3"));
    EXPECT_EQ(FormatValue(DisplayType::UInt32, High, words, 0),
              QStringLiteral("65538")); // 0x00010002
    EXPECT_EQ(FormatValue(DisplayType::UInt32, High, words, 1),
              QStringLiteral("196608")); // 0x00030000
    const QByteArray bits = QByteArray::fromHex("00"
                                                "01"
                                                "02");
    EXPECT_EQ(FormatValue(DisplayType::Bit, High, bits, 1), QStringLiteral("1"));
    EXPECT_EQ(FormatValue(DisplayType::Bit, High, bits, 2), QStringLiteral("0"))
        << "only exactly 1 is set";
}

TEST(EncodeValue, RefusesTextOutsideTheType)
{
    const std::array<std::pair<DisplayType, const char *>, 8> rows{{
        {DisplayType::Bit, "2"},
        {DisplayType::UInt16, "65536"},
        {DisplayType::UInt16, "-1"},
        {DisplayType::Int16, "32768"},
        {DisplayType::Int16, "-32769"},
        {DisplayType::UInt32, "4294967296"},
        {DisplayType::Int32, "12x"},
        {DisplayType::Float32, "abc"},
    }};
    for (const auto &[type, text] : rows) {
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(EncodeValue(type, High, QLatin1String(text), &bytes, &error)) << text;
        EXPECT_TRUE(error.contains(QLatin1String(text))) << qPrintable(error);
        EXPECT_TRUE(error.contains(QStringLiteral(" value"))) << qPrintable(error);
        EXPECT_TRUE(bytes.isEmpty()) << text;
    }
}

TEST(EncodeValue, NamesTheTypeAsASentenceSaysIt)
{
    const std::array<std::pair<DisplayType, const char *>, 4> rows{{
        {DisplayType::Int16, "is not an int16 value"},
        {DisplayType::Int32, "is not an int32 value"},
        {DisplayType::UInt16, "is not a uint16 value"},
        {DisplayType::Float32, "is not a float32 value"},
    }};
    for (const auto &[type, message] : rows) {
        QByteArray bytes;
        QString error;
        EncodeValue(type, High, QStringLiteral("x"), &bytes, &error);
        EXPECT_TRUE(error.contains(QLatin1String(message))) << qPrintable(error);
    }
}

// A float32 read from the device is told as the shortest decimal that reads
// back to the same float, in its text and in the JSON every output writes
// (the log's cells and MQTT payloads are that JSON's numbers).
TEST(FormatValue, AFloatIsItsShortestDecimalThatReadsBackTheSame)
{
    struct FloatRow {
        quint32 bits;
        const char *text;
    };
    const std::array<FloatRow, 6> rows{{
        {0x4247EB85, "49.98"},         // 49.97999954223633 as a double
        {0x3DCCCCCD, "0.1"},           // 0.10000000149011612
        {0x4B800000, "16777216"},      // 2^24, seven digits would lose it
        {0x7F7FFFFF, "3.4028235e+38"}, // the largest float
        {0x00000001, "1e-45"},         // the smallest subnormal
        {0xC2F6E979, "-123.456"},
    }};
    for (const FloatRow &r : rows) {
        // The high word first, each word low byte first, as the driver keeps them.
        const char raw[] = {char(r.bits >> 16), char(r.bits >> 24), char(r.bits),
                            char(r.bits >> 8)};
        const QByteArray bytes(raw, sizeof raw);
        EXPECT_EQ(FormatValue(DisplayType::Float32, High, bytes, 0), QLatin1String(r.text))
            << r.text;
        const QByteArray json =
            QJsonDocument(QJsonArray{JsonValue(DisplayType::Float32, High, bytes, 0)})
                .toJson(QJsonDocument::Compact);
        EXPECT_EQ(json, QByteArray("[") + r.text + "]");
        const float back = float(ValueAt(DisplayType::Float32, High, bytes, 0));
        quint32 backBits = 0;
        std::memcpy(&backBits, &back, sizeof backBits);
        EXPECT_EQ(backBits, r.bits) << r.text << ": narrows back to the float read";
    }
}

} // namespace
