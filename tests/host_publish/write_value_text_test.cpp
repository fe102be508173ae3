// A write command's JSON value as the text --write checks: an integer
// register must see "1000000", never "1e+06", and a float its every digit.
#include "app/mqtt_sink.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

namespace {

TEST(WriteValueText, EachJsonValueBecomesTheTextWriteTakes)
{
    const struct {
        QJsonValue value;
        const char *text;
    } rows[] = {
        {QJsonValue(-1234), "-1234"},
        {QJsonValue(1000000.0), "1000000"},
        {QJsonValue(4294967295.0), "4294967295"},
        {QJsonValue(-0.0), "0"},
        {QJsonValue(12.5), "12.5"},
        {QJsonValue(0.1), "0.10000000000000001"},
        {QJsonValue(1e300), "1.0000000000000001e+300"},
        {QJsonValue(true), "true"},
        {QJsonValue(false), "false"},
        {QJsonArray{1, 0, 1, 1}, "1,0,1,1"},
        {QJsonArray{true, 2.5, -3}, "true,2.5,-3"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(WriteValueText(row.value).toStdString(), row.text);
}

} // namespace
