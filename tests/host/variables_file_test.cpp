// The variables file: every malformed entry is refused with the path, the
// entry (index and name) and the field at fault. Addresses are converted by
// the driver itself, loaded as the tool loads it.
#include "loop/driver_api.h"
#include "model/flat_entries.h"
#include "model/variables_file.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <array>

namespace {

// Checks how variables JSON becomes a list of Variable entries, or one error text that names the
// path, the entry and the field. The fixture loads the driver library before each test and wraps
// its address conversion in a converter, which the parse helpers hand to ParseVariables. One
// helper uses the driver's own addressing with default station 5, the other the generic map with
// default station 1, so expected messages and stations depend on the helper called. Tests of
// LoadVariablesFile that fail before any entry is reached run outside the fixture with a dummy
// converter and need no library.
class VariablesFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure here makes gtest skip the test body, so no test runs with a converter
        // that was never set.
        ASSERT_TRUE(library.load(QStringLiteral(ORVEX_LIBRARY_PATH), &error)) << qPrintable(error);
        const DriverApi &api = library.api();
        // The lambda refers to the api held by the library member, not to a copy. It is therefore
        // valid only while that library object lives, which within a fixture is the whole test.
        convert = [&api](int area, const QString &text) {
            return int(api.PLCAddressChangeIntef(quint32(area), text));
        };
    }
    // The path and the default station 5 given here show up in expectations: messages start with
    // "plant/vars.json", and entries without a "station" come out with station 5.
    bool parse(const char *json, QList<Variable> *vars, QString *error)
    {
        return ParseVariables(QByteArray(json), QStringLiteral("plant/vars.json"), 5, convert, vars,
                              error);
    }
    // Under the generic map, as a device's manual names its registers.
    bool parseGeneric(const QByteArray &json, QList<Variable> *vars, QString *error)
    {
        // The maps live only for this call. Starting from the generic map lets entries use "table"
        // and "register" or "ref" without a "maps" part in the JSON, and it is why one message
        // below speaks of "station 1 (map generic)".
        StationMaps maps(DeviceMap::generic());
        return ParseVariables(json, QStringLiteral("plant.json"), 1, convert, &maps, vars, error);
    }
    // Declared before the converter, so it is destroyed after it: the converter refers to this
    // library's api.
    DriverLibrary library;
    AddressConverter convert;
};

// What the checks make of a variable, field by field.
QString Described(const Variable &v)
{
    // Two variables are compared as text, so a field missing from this line is not compared at
    // all. A new field needs both a place marker and its arg call. Doubles are written with 17
    // significant digits, enough to tell any two different values apart, and the three flags are
    // packed into one number: writable and polled without readOnly gives 4 + 2 = 6.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14|%15|%16|%17|%18|%19")
        .arg(v.name)
        .arg(v.area)
        .arg(v.addressText)
        .arg(v.index)
        .arg(v.count)
        .arg(v.station)
        .arg(int(v.type))
        .arg(v.order.swaps)
        .arg(v.length)
        .arg(v.bitOfWord)
        .arg(v.engineering.scale, 0, 'g', 17)
        .arg(v.engineering.offset, 0, 'g', 17)
        .arg(v.engineering.decimals)
        .arg(v.engineering.unit)
        .arg(v.publish.deadband, 0, 'g', 17)
        .arg(v.publish.minIntervalMs)
        .arg(v.publish.maxIntervalMs)
        .arg(int(v.writable) * 4 + int(v.polled) * 2 + int(v.readOnly))
        .arg(v.everyMs);
}

// The same entries as a plain array (read by the quick reader) and inside
// an object (always parsed in full) give the same variables or the same
// message.
TEST_F(VariablesFile, ReadQuickOrInFullAlike)
{
    // Turns either result into a list of texts: one element holding the message when parsing
    // fails, or one description per variable when it succeeds. Good and refused cases can then
    // share one comparison.
    const auto outcome = [&](const QByteArray &json) {
        QList<Variable> vars;
        QString error;
        if (!parse(json.constData(), &vars, &error))
            return QStringList{error};
        QStringList out;
        for (const Variable &v : vars)
            out.append(Described(v));
        return out;
    };
    const char *const CheckCases[] = {
        R"([{"name":"speed","area":3,"address":"20","type":"float32","byte_order":"DCBA",
            "scale":0.1,"offset":-3.5,"unit":"rpm","decimals":2,"deadband":0.5,
            "min_interval":100,"max_interval":5000,"every":"1s"},
           {"name":"run","area":1,"address":"0.3","station":2,"access":"read"},
           {"name":"label","area":3,"address":"40","type":"string","length":8,"count":2}])",
        R"([{"name":"on","table":"coil","bit":7,"station":0,"access":"write"}])",
        R"([{"name":"a","area":3,"address":"21"}])",
        R"([{"name":"a","area":3,"address":"20"},{"name":"a","area":3,"address":"22"}])",
        R"([{"area":3,"address":"20"}])",
        R"([{"name":"a","area":3,"address":"20","count":0}])",
        R"([{"name":"a","area":3,"address":"20","access":true}])",
        R"([{"name":"a","area":3,"address":"20","scale":0}])",
        R"([{"name":"a","area":3,"address":"20","station":-0}])",
        R"([{"name":"a","area":3,"address":"20","every":null}])",
        R"([{"name":"a","ref":"40001","area":3}])",
        "[]",
    };
    for (const char *entries : CheckCases) {
        SCOPED_TRACE(entries);
        // The quick reader must accept the text itself. If it declined, the bare array would be
        // parsed in full as well, and the comparison below would set the full parser against
        // itself.
        ASSERT_TRUE(FlatEntries::read(entries)) << "not a plain file: the case shows nothing";
        const QStringList quick = outcome(entries);
        // Both runs use the same path and default station, so even the messages must agree word
        // for word. The wrapping object is what sends the second run through the full parser.
        EXPECT_EQ(quick, outcome("{\"variables\": " + QByteArray(entries) + "}"));
        // An empty list would mean a parse that succeeded with no variable. The "[]" case must not
        // do that: it is refused, so its list holds one message.
        EXPECT_FALSE(quick.isEmpty());
    }
}

TEST_F(VariablesFile, RefusesEachFaultNamingPathEntryAndField)
{
    struct Row {
        const char *json;
        const char *message; // the whole message, or its start for parser texts
    };
    // The size must match the number of rows. Too many rows do not compile, but with too few the
    // rest would hold null pointers and be run as empty cases. Two rows need working out: address
    // "131070" is word 131070 / 2 = 65535, so a uint32 would also need word 65536, past the end of
    // the area; and the type of 16 times "uint16", 96 characters, is quoted as its first 80 and
    // "...".
    const std::array<Row, 22> rows{{
        {R"([{"name": "a", "area": 3, "address": "0"},)", "plant/vars.json: not valid JSON: "},
        {R"({"name": "a"})", "plant/vars.json: field \"name\": unknown field (\"variables\", "
                             "\"maps\" and \"stations\" are known)"},
        {R"([])", "plant/vars.json: the array holds no variable"},
        {R"([7])", "plant/vars.json: entry 0: must be an object"},
        {R"([{"area": 3, "address": "0"}])", "plant/vars.json: entry 0: field \"name\": missing"},
        {R"([{"name": "a", "area": 3, "address": "0"}, {"name": "speed", "area": 7, "address": "1"}])",
         "plant/vars.json: entry 1 (\"speed\"): field \"area\": must be a whole number from 0 to "
         "3"},
        {R"([{"name": "speed", "area": "3", "address": "1"}])",
         "plant/vars.json: entry 0 (\"speed\"): field \"area\": must be a whole number from 0 to "
         "3"},
        {R"([{"name": "speed", "area": 3}])",
         "plant/vars.json: entry 0 (\"speed\"): field \"address\": missing"},
        {R"([{"name": "speed", "area": 3, "address": 20}])",
         "plant/vars.json: entry 0 (\"speed\"): field \"address\": must be a non-empty text"},
        {R"([{"name": "run", "area": 1, "address": "10"}])",
         "plant/vars.json: entry 0 (\"run\"): field \"address\": \"10\" is not byte.bit (decimal "
         "digits, one '.', bit 0-7)"},
        {R"([{"name": "run", "area": 0, "address": "-1.0"}])",
         "plant/vars.json: entry 0 (\"run\"): field \"address\": \"-1.0\" is not byte.bit (decimal "
         "digits, one '.', bit 0-7)"},
        {R"([{"name": "speed", "area": 3, "adress": "1"}])",
         "plant/vars.json: entry 0 (\"speed\"): field \"adress\": unknown field"},
        {R"([{"name": "speed", "area": 3, "address": "1", "type": "float"}])",
         "plant/vars.json: entry 0 (\"speed\"): field \"type\": \"float\" is not one of bit, "
         "uint16, int16, uint32, int32, float32"},
        {R"([{"name": "speed", "area": 3, "address": "1", "type": "bit"}])",
         "plant/vars.json: entry 0 (\"speed\"): field \"type\": a word-area variable cannot be of "
         "type bit"},
        {R"([{"name": "run", "area": 1, "address": "0.0", "type": "uint16"}])",
         "plant/vars.json: entry 0 (\"run\"): field \"type\": a bit-area variable must be of type "
         "bit"},
        {R"([{"name": "flow", "area": 3, "address": "4", "type": "float32", "word_order": "middle"}])",
         "plant/vars.json: entry 0 (\"flow\"): field \"word_order\": must be \"high-first\" or "
         "\"low-first\""},
        {R"([{"name": "speed", "area": 3, "address": "1", "station": 0}])",
         "plant/vars.json: entry 0 (\"speed\"): field \"station\": 0 is the broadcast address: "
         "nothing answers a read there"},
        {R"([{"name": "speed", "area": 3, "address": "1", "count": 1.5}])",
         "plant/vars.json: entry 0 (\"speed\"): field \"count\": must be a whole number from 1 to "
         "1000"},
        {R"([{"name": "a", "area": 3, "address": "0"}, {"name": "a", "area": 3, "address": "2"}])",
         "plant/vars.json: entry 1 (\"a\"): field \"name\": already used by entry 0"},
        {R"([{"name": "last", "area": 3, "address": "131070", "type": "uint32"}])",
         "plant/vars.json: entry 0 (\"last\"): field \"address\": 2 words from word 65535 pass the "
         "last word 65535 of the area"},
        {R"([{"name": "a=b", "area": 3, "address": "0"}])",
         "plant/vars.json: entry 0 (\"a=b\"): field \"name\": must not contain \"=\""},
        {R"([{"name": "x", "area": 3, "address": "0", "type": "uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16"}])",
         "plant/vars.json: entry 0 (\"x\"): field \"type\": "
         "\"uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16uint16ui...\" "
         "is not one of"},
    }};
    for (const Row &r : rows) {
        QList<Variable> vars;
        QString error;
        EXPECT_FALSE(parse(r.json, &vars, &error)) << r.json;
        // Compared from the start only, because the JSON parser's own wording follows the prefix
        // in the first row and the last row leaves out the list of types.
        EXPECT_TRUE(error.startsWith(QLatin1String(r.message)))
            << "got:      " << qPrintable(error) << "\nexpected: " << r.message;
        // Refusal is all or nothing. In the rows where entry 1 is at fault, entry 0 is good on its
        // own and still must not come out.
        EXPECT_TRUE(vars.isEmpty());
    }
}

TEST_F(VariablesFile, ReadsEntriesWithTheirDefaultsAndConvertedIndexes)
{
    QList<Variable> vars;
    QString error;
    // The entries cover both address forms: byte.bit text for areas 0 and 2, a plain number for
    // area 3. Only "level" gives a station, and "valve" and "level" give no type, so theirs must
    // follow from the area.
    ASSERT_TRUE(parse(R"([
        {"name": "valve", "area": 0, "address": "10.3"},
        {"name": "level", "area": 3, "address": "200", "station": 2},
        {"name": "flows", "area": 3, "address": "100", "count": 2, "type": "float32", "word_order": "low-first"},
        {"name": "relays", "area": 2, "address": "2.1", "count": 3}
    ])",
                      &vars, &error))
        << qPrintable(error);
    ASSERT_EQ(vars.size(), 4);
    // Bit index = byte x 8 + bit; word index = number / 2.
    EXPECT_EQ(vars[0].index, 83);
    // The default type goes by area: a bit area gives Bit here, and the word area gives UInt16 for
    // "level" below.
    EXPECT_EQ(vars[0].type, DisplayType::Bit);
    EXPECT_EQ(vars[0].station, 5) << "the default station";
    EXPECT_EQ(vars[0].units(), 1);
    EXPECT_EQ(vars[1].index, 100);
    EXPECT_EQ(vars[1].type, DisplayType::UInt16);
    EXPECT_EQ(vars[1].station, 2);
    // "100" / 2 = 50. The count and the type do not shift the start, they only widen the range
    // from there: 2 values of 2 words each take words 50 to 53.
    EXPECT_EQ(vars[2].index, 50);
    EXPECT_EQ(vars[2].order, ByteOrder{SwapRegisters}); // "low-first" is CDAB
    EXPECT_EQ(vars[2].units(), 4) << "two float32 values take four words";
    // "2.1" is 2 x 8 + 1 = 17. Units are counted in the area's own measure, so three relays are
    // three bits, not words.
    EXPECT_EQ(vars[3].index, 17);
    EXPECT_EQ(vars[3].units(), 3);
}

// One object gives the variables, the stations' device maps and their read
// rules together: each part reaches its own output.
TEST_F(VariablesFile, AnObjectGivesMapsAndStationRulesBesideTheVariables)
{
    QList<Variable> vars;
    StationMaps maps;
    StationRules rules;
    QString error;
    // The map for station 3 has to be in force when "speed" is converted, as that entry gives a
    // table and a register. "level" is on station 2, which has no map, and keeps the driver's area
    // and address form.
    ASSERT_TRUE(ParseVariables(QByteArray(R"({
        "maps": {"3": "generic"},
        "stations": {"3": {"max_gap": 4}, "2": {"no_gaps": true}},
        "variables": [{"name": "speed", "station": 3, "table": "holding", "register": 10},
                      {"name": "level", "area": 3, "address": "200", "station": 2}]
    })"),
                               QStringLiteral("plant/vars.json"), 5, convert, &maps, &vars, &error,
                               nullptr, &rules))
        << qPrintable(error);
    ASSERT_EQ(vars.size(), 2);
    // The same number in the driver's own form would be halved: address "200" becomes word 100. A
    // 10 here shows that the generic map was used for this entry.
    EXPECT_EQ(vars[0].index, 10) << "holding register 10 is word 10 under the generic map";
    EXPECT_FALSE(maps.forStation(3).isNative());
    // A station not named under "maps" stays native, even though it has an entry under "stations".
    EXPECT_TRUE(maps.forStation(2).isNative());
    EXPECT_EQ(rules.value(3).maxGap, 4);
    EXPECT_TRUE(rules.value(2).noGaps);
    // Each station's rule stands alone: station 2's "no_gaps" must not reach station 3, which gave
    // only "max_gap".
    EXPECT_FALSE(rules.value(3).noGaps);
}

// "every" per variable, or the station's for the variables that give none;
// the rest wait for the run's default (0 here).
TEST_F(VariablesFile, PeriodsComeFromTheVariableOrItsStation)
{
    QList<Variable> vars;
    QString error;
    // "plain" gives no station and falls to the default 5, which has no rule, so its period stays
    // 0. "own" and "station" are both on station 2, whose rule says one minute, and differ only in
    // having their own "every".
    ASSERT_TRUE(parse(R"({
        "stations": {"2": {"every": "1min"}},
        "variables": [{"name": "fast", "area": 3, "address": "0", "every": "100ms"},
                      {"name": "plain", "area": 3, "address": "2"},
                      {"name": "own", "area": 3, "address": "0", "station": 2, "every": "2.5 s"},
                      {"name": "station", "area": 3, "address": "2", "station": 2}]
    })",
                      &vars, &error))
        << qPrintable(error);
    ASSERT_EQ(vars.size(), 4);
    EXPECT_EQ(vars[0].everyMs, 100);
    EXPECT_EQ(vars[1].everyMs, 0);
    // The variable's own period wins over its station's 60000 ms. The text "2.5 s" also shows that
    // a fraction and a space before the unit are accepted when the result is a whole number of
    // milliseconds.
    EXPECT_EQ(vars[2].everyMs, 2500);
    EXPECT_EQ(vars[3].everyMs, 60000);
}

TEST_F(VariablesFile, RefusesPeriodsThatAreNone)
{
    // A period needs a text with a known unit, so "100" and the bare number 100 both fail. 0 ms
    // and half a millisecond are too short, and 1441 minutes is one minute more than 24 hours. The
    // last case is a good period on a write-only variable, which has no reads to time.
    const char *const bad[] = {
        R"([{"name": "a", "area": 3, "address": "0", "every": "100"}])",
        R"([{"name": "a", "area": 3, "address": "0", "every": 100}])",
        R"([{"name": "a", "area": 3, "address": "0", "every": "0ms"}])",
        R"([{"name": "a", "area": 3, "address": "0", "every": "0.5ms"}])",
        R"([{"name": "a", "area": 3, "address": "0", "every": "2days"}])",
        R"([{"name": "a", "area": 3, "address": "0", "every": "25min"}, )"
        R"({"name": "b", "area": 3, "address": "2", "every": "1441min"}])",
        R"([{"name": "a", "area": 3, "address": "0", "access": "write", "every": "1s"}])",
    };
    for (const char *json : bad) {
        QList<Variable> vars;
        QString error;
        EXPECT_FALSE(parse(json, &vars, &error)) << json;
        // Only the field's name is looked for here, wherever it stands in the message. The full
        // wording for a bad period is compared once, below, for a station's rule.
        EXPECT_TRUE(error.contains(QLatin1String("field \"every\""))) << qPrintable(error);
    }
    QList<Variable> vars;
    QString error;
    // The variable uses the default station 5, so no variable here is on station 1. Its rule is
    // checked all the same, and the message names the station in place of an entry.
    EXPECT_FALSE(parse(R"({"stations": {"1": {"every": "fast"}},
                           "variables": [{"name": "a", "area": 3, "address": "0"}]})",
                       &vars, &error));
    EXPECT_EQ(error, QStringLiteral("plant/vars.json: stations: \"1\": field \"every\": \"fast\" "
                                    "is not a period: a number and ms, s or min is expected "
                                    "(\"100ms\", \"1s\", \"1min\")"));
}

TEST(VariablesFileOnDisk, NamesTheFileThatCannotBeRead)
{
    QList<Variable> vars;
    QString error;
    // The load ends before any address is converted, so a converter that returns 0 is enough and
    // the driver library need not be loaded.
    const AddressConverter never = [](int, const QString &) { return 0; };
    EXPECT_FALSE(
        LoadVariablesFile(QStringLiteral("/nonexistent/vars.json"), 1, never, &vars, &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("/nonexistent/vars.json: cannot read: ")))
        << qPrintable(error);
}

TEST(VariablesFileOnDisk, RefusesAFileAboveTheLimitBeforeReadingIt)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("huge.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that must be refused.
    ASSERT_TRUE(file.resize(MaxVariablesFileBytes + 1)); // sparse: nothing is written
    file.close();
    QList<Variable> vars;
    QString error;
    const AddressConverter never = [](int, const QString &) { return 0; };
    EXPECT_FALSE(LoadVariablesFile(file.fileName(), 1, never, &vars, &error));
    // This message tells the size check from a parse error. Read in, the file would be nothing but
    // zero bytes and fail as JSON with another text.
    EXPECT_TRUE(error.endsWith(QLatin1String("a variables file may hold at most 64 MiB")))
        << qPrintable(error);
}

TEST_F(VariablesFile, AStopEndsTheLoadWithAnError)
{
    // Set before the call, so the stop is already pending when parsing starts. The entry is a good
    // one, which leaves the flag as the only reason to fail. It is passed by address, so a caller
    // can raise it from another thread during a long load.
    const std::atomic<bool> stop{true};
    QList<Variable> vars;
    QString error;
    EXPECT_FALSE(ParseVariables(QByteArray(R"([{"name": "a", "area": 3, "address": "0"}])"),
                                QStringLiteral("v.json"), 1, convert, &vars, &error, &stop));
    EXPECT_EQ(error, QStringLiteral("v.json: loading stopped"));
    EXPECT_TRUE(vars.isEmpty());
}

// The point model's fields: each fault refused with the file, the entry and
// the field, and a file of every type read as written.
TEST_F(VariablesFile, EachBadPointFieldIsRefusedNamingFileEntryAndField)
{
    struct Row {
        const char *fields; // of a holding register entry, unless they give the table
        const char *message;
    };
    // Each message is the start of what follows the entry's name. A width decides which orders
    // fit: "CDAB" is good for a float32 but not for a float64, which has eight letters to place.
    // "word_order" covers 32-bit values only and may not stand beside "byte_order".
    const Row rows[] = {
        {R"("type": "float16")", "field \"type\": \"float16\" is not one of bit, uint16"},
        {R"("type": 32)", "field \"type\": must be a text"},
        {R"("type": "float32", "byte_order": "ABCDEFGH")",
         "field \"byte_order\": \"ABCDEFGH\" does not fit a float32: one of ABCD, BADC, CDAB, "
         "DCBA"},
        {R"("type": "float64", "byte_order": "CDAB")",
         "field \"byte_order\": \"CDAB\" does not fit a float64: one of ABCDEFGH, BADCFEHG"},
        {R"("type": "int64", "word_order": "low-first")",
         "field \"word_order\": names the 32-bit orders only; give a int64 its \"byte_order\""},
        {R"("type": "int32", "word_order": "low-first", "byte_order": "CDAB")",
         "field \"word_order\": is the old name of \"byte_order\": give one of them"},
        {R"("type": "bcd16", "byte_order": "ABCD")", "field \"byte_order\": \"ABCD\" does not fit"},
        {R"("type": "string")", "field \"length\": missing: a string needs its length"},
        {R"("type": "string", "length": 0)",
         "field \"length\": must be a whole number from 1 to 250"},
        {R"("type": "string", "length": 4, "byte_order": "CDAB")",
         "field \"byte_order\": a string's characters are \"AB\" (high-first) or \"BA\""},
        {R"("type": "uint16", "length": 4)", "field \"length\": is for strings"},
        {R"("scale": 0)", "field \"scale\": must not be 0"},
        {R"("scale": "10")", "field \"scale\": must be a number"},
        {R"("offset": null)", "field \"offset\": must be a number"},
        {R"("type": "string", "length": 2, "scale": 2)",
         "field \"scale\": a string is not a number to scale"},
        {R"("type": "raw", "offset": 1)", "field \"offset\": a raw is not a number"},
        {R"("decimals": 16)", "field \"decimals\": must be a whole number from 0 to 15"},
        {R"("unit": 5)", "field \"unit\": must be a text of at most 32 characters"},
        {R"("bit_of_word": 16)", "field \"bit_of_word\": must be a whole number from 0 to 15"},
        {R"("bit_of_word": 2, "type": "uint16")", "field \"bit_of_word\": gives a bit"},
        {R"("table": "coil", "bit": 3, "bit_of_word": 2)",
         "field \"bit_of_word\": is for a bit of a holding or input register; this entry lies in "
         "a bit table"},
        {R"("type": "bit")", "field \"type\": a word-area variable cannot be of type bit"},
        {R"("bit_of_word": 3, "scale": 2)", "field \"scale\": a bit is not a number"},
        {R"("access": "read-only")", "field \"access\": must be \"read\", \"write\" or"},
        {R"("table": "input", "register": 10, "access": "read-write")",
         "field \"access\": \"read-write\" on station 1 (map generic), which cannot write it"},
        {R"("deadbnd": 1)", "field \"deadbnd\": unknown field"},
        {R"("deadband": "fast")", "field \"deadband\": must be a number of 0 or more, or a "
                                  "percentage"},
        {R"("min_interval": 500, "max_interval": 100)",
         "field \"max_interval\": must not be shorter than \"min_interval\""},
    };
    for (const Row &r : rows) {
        const QByteArray fields(r.fields);
        // A row that names its own table must not get a second one. Otherwise the holding register
        // is put in front: the row for "scale": 0 becomes {"name": "p", "table": "holding",
        // "register": 10, "scale": 0}. The piece ends in a comma and a space so that the row's
        // fields can follow directly.
        const QByteArray place = fields.contains("\"table\"")
                                     ? QByteArray()
                                     : QByteArray(R"("table": "holding", "register": 10, )");
        const QByteArray json = R"([{"name": "p", )" + place + fields + "}]";
        QList<Variable> vars;
        QString error;
        EXPECT_FALSE(parseGeneric(json, &vars, &error)) << json.constData();
        const QString expected =
            QStringLiteral("plant.json: entry 0 (\"p\"): ") + QString::fromUtf8(r.message);
        EXPECT_TRUE(error.startsWith(expected))
            << "got:      " << qPrintable(error) << "\nexpected: " << qPrintable(expected);
    }
}

TEST_F(VariablesFile, EveryTypeIsReadWithItsOrderLengthAndEngineering)
{
    // Each entry brings out a different rule, and the checks below go by position, so a new entry
    // belongs at the end.
    const QByteArray json = R"([
      {"name": "f", "table": "holding", "register": 0, "type": "float32", "byte_order": "CDAB"},
      {"name": "d", "table": "input", "register": 2, "type": "float64", "byte_order": "GHEFCDAB",
       "access": "read"},
      {"name": "w", "table": "holding", "register": 6, "type": "int32", "word_order": "low-first"},
      {"name": "s", "ref": "40009", "type": "string", "length": 7, "byte_order": "low-first"},
      {"name": "b", "table": "input", "register": 20, "bit_of_word": 12},
      {"name": "t", "table": "holding", "register": 21, "type": "int16", "scale": 0.1,
       "offset": -40, "unit": "degC", "decimals": 1, "access": "read",
       "deadband": "2%", "min_interval": 100, "max_interval": 60000},
      {"name": "q", "table": "holding", "register": 22, "type": "bcd32", "count": 2}
    ])";
    QList<Variable> vars;
    QString error;
    ASSERT_TRUE(parseGeneric(json, &vars, &error)) << qPrintable(error);
    ASSERT_EQ(vars.size(), 7);
    EXPECT_EQ(vars[0].units(), 2);
    // The second argument is the value's width in bytes, which decides how many letters the name
    // has.
    EXPECT_EQ(ByteOrderName(vars[0].order, 4), QStringLiteral("CDAB"));
    EXPECT_EQ(vars[1].units(), 4);
    // The four registers are in reverse order while the two bytes inside each keep theirs.
    EXPECT_EQ(ByteOrderName(vars[1].order, 8), QStringLiteral("GHEFCDAB"));
    EXPECT_FALSE(vars[1].writable) << "an input register is never written";
    EXPECT_EQ(ByteOrderName(vars[2].order, 4), QStringLiteral("CDAB")) << "low-first is CDAB";
    EXPECT_EQ(vars[3].units(), 4) << "seven characters take four registers";
    // "low-first" depends on the type: for the int32 above it swaps registers, for a string it
    // swaps the two characters within each register.
    EXPECT_EQ(vars[3].order.swaps, SwapBytes);
    EXPECT_EQ(vars[4].type, DisplayType::Bit);
    // "bit_of_word" alone makes the type Bit, but the variable stays in the word area and takes
    // one whole word.
    EXPECT_EQ(vars[4].bitOfWord, 12);
    EXPECT_EQ(vars[4].units(), 1);
    EXPECT_EQ(vars[4].area, orvex::WordArea);
    EXPECT_EQ(vars[5].engineering.unit, QStringLiteral("degC"));
    EXPECT_DOUBLE_EQ(vars[5].engineering.scale, 0.1);
    EXPECT_DOUBLE_EQ(vars[5].engineering.offset, -40);
    EXPECT_EQ(vars[5].engineering.decimals, 1);
    // The percent sign becomes a flag and the number is kept as written: "2%" is deadband 2 with
    // percent set, not 0.02.
    EXPECT_TRUE(vars[5].publish.percent);
    EXPECT_DOUBLE_EQ(vars[5].publish.deadband, 2);
    EXPECT_EQ(vars[5].publish.minIntervalMs, 100);
    EXPECT_EQ(vars[5].publish.maxIntervalMs, 60000);
    EXPECT_TRUE(vars[5].polled);
    // A holding register could be written under this map, so the refusal to write comes from
    // "access" alone, while reading goes on.
    EXPECT_FALSE(vars[5].writable) << "\"access\": \"read\" on a holding register";
    // A bcd32 takes two words, and a count of 2 makes four.
    EXPECT_EQ(vars[6].units(), 4);
}

} // namespace
