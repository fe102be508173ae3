// The quick reader of plain variables files against the full JSON parse:
// what it takes it reads to the same fields and values, and what the full
// parse refuses it never takes (variables_file_test.cpp shows a file read
// either way gives the same variables or the same message).
#include "model/flat_entries.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cmath>

namespace {

// Each row of the table becomes one test: its text goes through FlatEntries::read and through
// QJsonDocument::fromJson, and the two outcomes are compared. Rows marked as not taken include
// broken JSON and also valid JSON, such as an escape or a nested value. When the quick reader
// takes a text, ExpectSameFields walks both results in step and compares them field by field.
struct ReaderCase {
    const char *name;
    QByteArray json;
    bool taken; // the quick reader reads it
};

// Every field of every entry as the quick reader fills it and as the full
// parse gives it.
void ExpectSameFields(const FlatEntries &flat, const QJsonArray &parsed)
{
    // One index runs over both lists below, so a difference in size ends the helper here.
    ASSERT_EQ(flat.size(), parsed.size());
    // Both records are reused across entries: in the "compact" row, an area left over from the
    // first entry in just one of them shows as a difference in the second.
    EntryFields quick;
    EntryFields full;
    for (int i = 0; i < flat.size(); ++i) {
        flat.fill(i, &quick);
        QString unknown;
        ASSERT_TRUE(full.read(parsed[i].toObject(), &unknown)) << qPrintable(unknown);
        for (int f = 0; f < EntryFieldCount; ++f) {
            const EntryField field = EntryField(f);
            SCOPED_TRACE(EntryFieldName(field));
            EXPECT_EQ(quick.has(field), full.has(field));
            EXPECT_EQ(quick.value(field), full.value(field));
            EXPECT_EQ(quick.value(field).type(), full.value(field).type());
            // -0.0 compares equal to 0.0, so the sign needs its own check; the "station":-0 in the
            // "numbers" row reaches it.
            EXPECT_EQ(std::signbit(quick.value(field).toDouble()),
                      std::signbit(full.value(field).toDouble()));
        }
    }
}

class FlatEntriesReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FlatEntriesReader, TakesOnlyWhatTheFullParseReadsTheSame)
{
    const ReaderCase &c = GetParam();
    const std::optional<FlatEntries> flat = FlatEntries::read(c.json);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(c.json, &error);
    EXPECT_EQ(flat.has_value(), c.taken);
    // This holds whatever the row's flag says: a row wrongly marked as taken still fails here if
    // the full parse gives a null document.
    if (doc.isNull()) {
        EXPECT_FALSE(flat) << "taken, though the full parse refuses it: "
                           << qPrintable(error.errorString());
    }
    if (flat) {
        // array() on a document holding an object gives an empty array, which would pass for an
        // empty list of entries.
        ASSERT_TRUE(doc.isArray());
        ExpectSameFields(*flat, doc.array());
    }
}

// The "nul_after" row gives its length, 3, because a QByteArray built from the bare literal would
// stop at the NUL and hold just [], which is taken.
const ReaderCase ReaderCases[] = {
    {"compact", R"([{"name":"a","area":3,"address":"0"},{"name":"b","station":2}])", true},
    {"every_json_space", "\t\r\n [ {\r\n\"name\" :\t\"a b\" , \"count\":1 }\n]\n", true},
    {"numbers",
     R"([{"scale":-1.5e-3,"offset":0,"count":12,"station":-0,"decimals":1E2,"area":2.50}])", true},
    {"integers_at_and_past_64_bits",
     R"([{"count":9223372036854775807,"station":-9223372036854775808,"area":18446744073709551616}])",
     true},
    {"true_false_null", R"([{"name":"a","access":true,"unit":null,"every":false}])", true},
    {"empty_array", "[]", true},
    {"empty_entry", "[{}]", true},
    {"escape", R"([{"name":"a\"b"}])", false},
    {"unicode_escape", R"([{"name":"\u00e9"}])", false},
    {"utf8_text", "[{\"name\":\"\xc3\xa9\"}]", false},
    {"raw_tab_in_text", "[{\"name\":\"a\tb\"}]", false},
    {"unknown_field", R"([{"nam":"a"}])", false},
    {"key_twice", R"([{"name":"a","name":"b"}])", false},
    {"nested_value", R"([{"name":"a","unit":{}}])", false},
    {"entry_not_an_object", "[1]", false},
    {"object_at_the_top", R"({"variables":[{"name":"a"}]})", false},
    {"byte_order_mark", "\xef\xbb\xbf[]", false},
    {"unclosed", "[{\"name\":\"a\"}", false},
    {"unclosed_text", "[{\"name\":\"a}]", false},
    {"trailing_comma", R"([{"name":"a"},])", false},
    {"trailing_comma_in_entry", R"([{"name":"a",}])", false},
    {"garbage_after", R"([{"name":"a"}] x)", false},
    {"nul_after", QByteArray("[]\0", 3), false},
    {"leading_zero", R"([{"count":01}])", false},
    {"bare_point", R"([{"count":1.}])", false},
    {"point_first", R"([{"count":.5}])", false},
    {"bare_minus", R"([{"count":-}])", false},
    {"bare_exponent", R"([{"count":1e}])", false},
    {"plus_sign", R"([{"count":+1}])", false},
    {"out_of_double_range", R"([{"scale":1e400}])", false},
    {"capital_literal", R"([{"access":True}])", false},
    {"missing_colon", R"([{"name" "a"}])", false},
    {"empty_document", "", false},
};
// The row names become test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, FlatEntriesReader, ::testing::ValuesIn(ReaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
