// Address texts to bit and word indexes.
#include "vars/address_conversion.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char *name;
    quint32 area;
    const char *text;
    qint32 expected;
};

const AddressCase kCases[] = {
    {"byte_and_bit_area0", 0, "10.3", 83},
    {"origin_area1", 1, "0.0", 0},
    {"bit_number_runs_into_next_byte", 2, "1.9", 17},
    {"same_index_as_runover", 2, "2.1", 17},
    {"no_point_is_refused", 0, "10", -1},
    {"empty_bit_text_is_refused", 0, "", -1},
    {"third_part_ignored", 1, "10.3.7", 83},
    {"empty_byte_part_is_zero", 1, ".5", 5},
    {"empty_bit_part_is_zero", 1, "4.", 32},
    {"non_numeric_bit_is_zero", 1, "12.x", 96},
    {"blanks_around_numbers", 1, " 3 . 2 ", 26},
    {"negative_byte_gives_negative", 0, "-1.0", -8},
    {"word_even", 3, "100", 50},
    {"word_odd_rounds_down", 3, "101", 50},
    {"word_negative_rounds_toward_zero", 3, "-3", -1},
    {"word_minus_one_is_zero", 3, "-1", 0},
    {"word_not_a_number", 3, "abc", 0},
    {"word_empty", 3, "", 0},
    {"word_fraction_is_not_integer", 3, "12.5", 0},
    {"other_area_type_decimal", 7, "20", 10},
    {"negative_area_type_is_unsigned_large", quint32(-1), "20", 10},
    {"word_beyond_32_bits", 3, "4294967296", 0},
    {"word_int_max", 3, "2147483647", 1073741823},
    {"bit_wraps_in_32_bits", 0, "268435456.0", qint32(0x80000000u)},
    {"bit_point_only", 1, ".", 0},
};

class AddressConversion : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressConversion, GivesIndex)
{
    const AddressCase &c = GetParam();
    EXPECT_EQ(ConvertPlcAddress(c.area, QString::fromUtf8(c.text)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressConversion, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AddressConversionNull, NullStringBehavesAsEmpty)
{
    EXPECT_EQ(ConvertPlcAddress(0, QString()), -1);
    EXPECT_EQ(ConvertPlcAddress(3, QString()), 0);
}

} // namespace
