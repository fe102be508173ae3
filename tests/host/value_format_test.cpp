// Display types: text to the driver's value bytes (low byte first per word)
// and back. Expected bytes come from the IEEE 754 and two's-complement
// encodings of the values, worked out by hand.
#include "model/value_format.h"

#include <QtCore/QByteArray>
#include <gtest/gtest.h>

#include <array>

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
    const std::array<std::pair<DisplayType, const char *>, 14> rows{{
        {DisplayType::Bit, "2"},
        {DisplayType::UInt16, "65536"},
        {DisplayType::UInt16, "-1"},
        {DisplayType::Int16, "32768"},
        {DisplayType::Int16, "-32769"},
        {DisplayType::UInt32, "4294967296"},
        {DisplayType::Int32, "12x"},
        {DisplayType::Float32, "abc"},
        // No NaN or infinity reaches a PLC, however it is spelt; nor a value
        // float32 cannot hold.
        {DisplayType::Float32, "nan"},
        {DisplayType::Float32, "NaN"},
        {DisplayType::Float32, "inf"},
        {DisplayType::Float32, "-inf"},
        {DisplayType::Float32, "Infinity"},
        {DisplayType::Float32, "1e300"},
    }};
    for (const auto &[type, text] : rows) {
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(EncodeValue(type, High, QLatin1String(text), &bytes, &error)) << text;
        EXPECT_TRUE(error.contains(QLatin1String(text))) << qPrintable(error);
        EXPECT_TRUE(bytes.isEmpty()) << text;
    }
}

} // namespace
