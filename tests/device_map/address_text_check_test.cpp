// The strict address checks: every text the driver's lenient conversion
// would bend into some address is refused with the field and the reason, and
// every text that is accepted names the index the driver itself computes.
#include "domain/map/address_text_check.h"

#include "vars/address_conversion.h"

#include <orvex/orvex.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr qint32 Inputs = orvex::InputBitArea;
constexpr qint32 Coils = orvex::CoilArea;
constexpr qint32 Aux = orvex::AuxBitArea;
constexpr qint32 Words = orvex::WordArea;

// Ends in 8 so that the number is even: the parity check cannot refuse it, and the range check has
// to cope with 201 digits, more than a built-in integer holds.
const QString LongDigits = QString(200, QLatin1Char('9')) + QStringLiteral("8");
const QString LongLetters = QString(300, QLatin1Char('x'));

// One refused text. The error must start with the name in field and contain why somewhere after
// it; units is 64 bits wide so that a row can ask for a count near 2^32.
struct BadText {
    const char *name;
    qint32 area;
    QString text;
    qint64 units;
    const char *field;
    const char *why;
};

// GoogleTest finds this by argument type and prints the row's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const BadText &c, std::ostream *os)
{
    *os << c.name;
}

// A word address counts bytes, so it must be even and its index is half of it: 131070 is word
// 65535 and 131072 would be word 65536, which 16 bits would wrap to 0. A bit index is byte * 8 +
// bit, so 8192.7 is 65543, the last one. 99999 is both odd and too large, and the row fixes that
// oddness is reported. In range_wrapping_32_bits, word 1 plus 4294967295 words is 2^32, which
// 32-bit arithmetic would turn into 0 and let through.
const BadText kBadTexts[] = {
    {"letters", Words, QStringLiteral("abc"), 1, "address", "not a decimal number"},
    {"hex", Words, QStringLiteral("0x10"), 1, "address", "not a decimal number"},
    {"negative", Words, QStringLiteral("-1"), 1, "address", "not a decimal number"},
    {"plus_sign", Words, QStringLiteral("+4"), 1, "address", "not a decimal number"},
    {"leading_blank", Words, QStringLiteral(" 2"), 1, "address", "not a decimal number"},
    {"trailing_blank", Words, QStringLiteral("2 "), 1, "address", "not a decimal number"},
    {"empty_word", Words, QString(), 1, "address", "not a decimal number"},
    {"fraction_in_word_area", Words, QStringLiteral("4.0"), 1, "address", "not a decimal number"},
    {"arabic_indic_digits", Words, QString::fromUtf8("\xd9\xa4"), 1, "address",
     "not a decimal number"},
    {"odd", Words, QStringLiteral("3"), 1, "address", "is odd"},
    {"odd_past_16_bits", Words, QStringLiteral("99999"), 1, "address", "is odd"},
    {"word_65536", Words, QStringLiteral("131072"), 1, "address", "past the last word 65535"},
    {"past_32_bits", Words, QStringLiteral("8589934592"), 1, "address", "past the last word 65535"},
    {"long_digits", Words, LongDigits, 1, "address", "past the last word 65535"},
    {"long_letters", Words, LongLetters, 1, "address", "(300 characters)"},
    {"no_dot", Coils, QStringLiteral("12"), 1, "address", "not byte.bit"},
    {"bit_8", Coils, QStringLiteral("1.8"), 1, "address", "not byte.bit"},
    {"two_dots", Coils, QStringLiteral("1..2"), 1, "address", "not byte.bit"},
    {"three_parts", Inputs, QStringLiteral("10.3.7"), 1, "address", "not byte.bit"},
    {"no_byte", Inputs, QStringLiteral(".5"), 1, "address", "not byte.bit"},
    {"no_bit", Aux, QStringLiteral("4."), 1, "address", "not byte.bit"},
    {"two_digit_bit", Aux, QStringLiteral("4.07"), 1, "address", "not byte.bit"},
    {"negative_byte", Coils, QStringLiteral("-1.0"), 1, "address", "not byte.bit"},
    {"blank_byte", Coils, QStringLiteral(" 2.0"), 1, "address", "not byte.bit"},
    {"empty_bit_text", Coils, QString(), 1, "address", "not byte.bit"},
    {"byte_8193", Inputs, QStringLiteral("8193.0"), 1, "address", "past the last byte 8192"},
    {"long_byte", Coils, LongDigits + QStringLiteral(".1"), 1, "address",
     "past the last byte 8192"},
    {"words_past_the_area", Words, QStringLiteral("131070"), 2, "count",
     "2 words from word 65535 pass the last word 65535"},
    {"bits_past_the_area", Coils, QStringLiteral("8192.7"), 2, "count", "pass the last bit 65543"},
    {"range_wrapping_32_bits", Words, QStringLiteral("2"), 4294967295LL, "count",
     "pass the last word"},
    {"no_units", Words, QStringLiteral("0"), 0, "count", "is no range"},
    {"no_area", 4, QStringLiteral("0"), 1, "area", "4 is not an area"},
    {"negative_area", -1, QStringLiteral("0.0"), 1, "area", "-1 is not an area"},
};

class BadAddressText : public ::testing::TestWithParam<BadText> {};

TEST_P(BadAddressText, IsRefusedNamingTheFieldAndWhy)
{
    const BadText &c = GetParam();
    QString error;
    const std::optional<qint32> index = CheckAddressText(c.area, c.text, c.units, &error);
    // value_or keeps the message valid in both cases, as reading an empty optional with value()
    // would throw.
    EXPECT_FALSE(index) << "taken as index " << index.value_or(-1);
    const QString field = QStringLiteral("field \"%1\": ").arg(QLatin1String(c.field));
    EXPECT_TRUE(error.startsWith(field)) << error.toStdString();
    EXPECT_NE(error.indexOf(QLatin1String(c.why)), -1) << error.toStdString();
    // The message quotes at most 80 characters of the text.
    EXPECT_LT(error.size(), 80 + 160) << error.toStdString();
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadAddressText, ::testing::ValuesIn(kBadTexts),
                         [](const auto &info) { return std::string(info.param.name); });

// One accepted text with the index worked out by hand, so that the check and the driver cannot
// agree on a wrong value unnoticed.
struct GoodText {
    const char *name;
    qint32 area;
    const char *text;
    qint64 units;
    qint32 index;
};

void PrintTo(const GoodText &c, std::ostream *os)
{
    *os << c.name;
}

// Leading zeros stay decimal: 0100 is byte 100 and so word 50, where an octal reading would give
// word 32. The range rows end exactly on the limit: text 20 is word 10, and 10 + 65526 words
// finish at word 65535. For bits, 10.3 is 10 * 8 + 3 = 83.
const GoodText kGoodTexts[] = {
    {"word_0", Words, "0", 1, 0},
    {"word_1", Words, "2", 1, 1},
    {"leading_zeros", Words, "0100", 1, 50},
    {"last_word", Words, "131070", 1, 65535},
    {"range_to_the_end", Words, "20", 65526, 10},
    {"first_bit", Inputs, "0.0", 1, 0},
    {"byte_and_bit", Coils, "10.3", 1, 83},
    {"leading_zero_byte", Coils, "01.3", 1, 11},
    {"aux_bit", Aux, "5.1", 8, 41},
    {"last_bit", Coils, "8192.7", 1, 65543},
};

class GoodAddressText : public ::testing::TestWithParam<GoodText> {};

TEST_P(GoodAddressText, NamesTheIndexTheDriverComputes)
{
    const GoodText &c = GetParam();
    const QString text = QLatin1String(c.text);
    QString error;
    const std::optional<qint32> index = CheckAddressText(c.area, text, c.units, &error);
    // An assertion that ends the test here, because the lines below dereference index.
    ASSERT_TRUE(index) << error.toStdString();
    EXPECT_EQ(*index, c.index);
    // Ties the check to the driver's own conversion: if either changes its arithmetic alone, this
    // comparison fails even though the table still matches the other.
    EXPECT_EQ(*index, ConvertPlcAddress(quint32(c.area), text));
}

INSTANTIATE_TEST_SUITE_P(Table, GoodAddressText, ::testing::ValuesIn(kGoodTexts),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
