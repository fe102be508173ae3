// Maps given in a variables file: by name, as explicit tables of windows,
// and per station; and the refusal of every table that could not be
// followed, with the place in the table named.
#include "domain/map/map_json.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <orvex/orvex.h>

#include <ostream>
#include <string>

namespace {

constexpr qint32 R = orvex::ReadDirection;
constexpr qint32 W = orvex::WriteDirection;

// Text that is not valid JSON gives a null document, whose array() is empty, so at(0) yields an
// undefined value. The check then fails with the offending text, and the caller still gets a value
// back instead of a crash.
QJsonValue Json(const char *text)
{
    // Wrapped in an array so that a bare string or number parses too.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    // A non-fatal check is needed here, since the ASSERT macros return without a value and cannot
    // be used in a function that returns a QJsonValue.
    EXPECT_TRUE(doc.isArray()) << text;
    return doc.array().at(0);
}

// The name "map" given to the parser is what its messages start with, and BadMapTable checks for
// the prefix "map: ". Changing the name here breaks each row of that test.
std::optional<DeviceMap> Parse(const char *text, QString *error)
{
    return ParseDeviceMap(Json(text), QStringLiteral("map"), error);
}

// A meter: energy counters in input registers 5000-5099 as words 0-99, a
// setpoint block in holding registers 200-209 as words 100-109, relays as
// coils 16-23 written at 16 but read back as discrete inputs at 116, and
// pulse outputs as coils 300-307 that can be written but not read.
const char *const MeterTable = R"({
    "3": [{"first": 0, "last": 99, "read": 4, "base": 5000},
          {"first": 100, "last": 109, "read": 3, "write": 6, "base": 200}],
    "1": [{"first": 0, "last": 7, "read": 2, "write": 5, "base": 116, "write_base": 16}],
    "2": [{"first": 0, "last": 7, "write": 5, "base": 300}]})";

// One question to the meter's map and the answer expected. The units are words in the word area
// and single bits in the bit areas, so relays_read_back asks for 8 bits, not 8 bytes.
struct Reach {
    const char *name;
    // These must keep the order in which the rows are written, because the rows are filled by
    // position and four neighbouring fields of one type would swap without a compile error.
    qint32 area, index, units, direction;
    // The function decides which half of the test runs; on a row with 0 the address is not looked
    // at.
    int function; // 0: refused
    int address;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// in place of the struct's raw bytes, so it must stay in the same namespace as Reach.
void PrintTo(const Reach &c, std::ostream *os)
{
    *os << c.name;
}

// An expected address is the window's base plus the distance from its first index: word 105 gives
// 200 + (105 - 100) = 205. Relay 3 is written at 16 + 3 = 19, counted from write_base, while reads
// count from 116. The window names write function 6, yet four setpoints are expected to go out
// with 16, as 6 carries a single register. Words 98-100 touch two windows, which one request
// cannot serve.
const Reach kMeterReaches[] = {
    {"counters", orvex::WordArea, 0, 100, R, 4, 5000},
    {"last_counter", orvex::WordArea, 99, 1, R, 4, 5099},
    {"counters_are_read_only", orvex::WordArea, 10, 1, W, 0, 0},
    {"setpoints", orvex::WordArea, 100, 10, R, 3, 200},
    {"setpoint_write", orvex::WordArea, 105, 1, W, 6, 205},
    {"setpoints_write", orvex::WordArea, 100, 4, W, 16, 200},
    {"counters_into_setpoints", orvex::WordArea, 98, 3, R, 0, 0},
    {"past_the_windows", orvex::WordArea, 110, 1, R, 0, 0},
    {"relays_read_back", orvex::CoilArea, 0, 8, R, 2, 116},
    {"relay_write", orvex::CoilArea, 3, 1, W, 5, 19},
    {"relays_past_the_window", orvex::CoilArea, 0, 16, R, 0, 0},
    {"inputs_unused", orvex::InputBitArea, 0, 8, R, 0, 0},
    {"pulse_write", orvex::AuxBitArea, 2, 1, W, 5, 302},
    {"pulses_are_not_read", orvex::AuxBitArea, 0, 8, R, 0, 0},
};

class MeterTableReach : public ::testing::TestWithParam<Reach> {};

TEST_P(MeterTableReach, LocatesByItsWindows)
{
    const Reach &c = GetParam();
    QString error;
    const std::optional<DeviceMap> map = Parse(MeterTable, &error);
    ASSERT_TRUE(map) << error.toStdString();
    const std::optional<MapTarget> target =
        map->locate(c.area, c.index, c.units, c.direction, &error);
    // A refusal has to give both signs, no target and a message, since the message is all that
    // tells a user why the request did not go out.
    if (c.function == 0) {
        EXPECT_FALSE(target);
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    // Fatal, because the lines below dereference the target.
    ASSERT_TRUE(target) << error.toStdString();
    EXPECT_EQ(int(target->function), c.function);
    EXPECT_EQ(target->address, c.address);
    // The quantity comes back in the units asked for, so bits are not turned into bytes or
    // registers on the way.
    EXPECT_EQ(target->quantity, c.units);
}

// The generator turns each row's name into part of the test name, so row names must be unique and
// hold only letters, digits and underscores. GoogleTest rejects others when the tests are
// registered.
INSTANTIATE_TEST_SUITE_P(Table, MeterTableReach, ::testing::ValuesIn(kMeterReaches),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MapByName, NamesGiveTheBuiltInMaps)
{
    QString error;
    const std::optional<DeviceMap> native = Parse("\"native\"", &error);
    const std::optional<DeviceMap> generic = Parse("\"generic\"", &error);
    ASSERT_TRUE(native && generic) << error.toStdString();
    EXPECT_TRUE(native->isNative());
    EXPECT_FALSE(generic->isNative());
    // Two word windows are expected because the generic map splits the word area into holding
    // registers and input registers.
    EXPECT_EQ(generic->windows(orvex::WordArea).size(), 2);
    // An explicit table is never taken for the native map, even when it
    // copies it: only the native map may carry the sum framing.
    const std::optional<DeviceMap> copy = Parse(R"({"3": [{"first": 0, "last": 25434, "read": 4,
                                                     "write": 6, "base": 30101, "write_base": 40101}]})",
                                                &error);
    // The table above stops at index 25434 because its write base reaches the last Modbus address
    // there: 40101 + 25434 = 65535. A larger "last" would be refused while parsing, before the
    // check that matters here.
    ASSERT_TRUE(copy) << error.toStdString();
    EXPECT_FALSE(copy->isNative());
}

// Past 15 coils the multiple-write limit is 1968, not 2000: a map that
// writes coils with function 15 keeps it.
TEST(MapLimits, MultipleCoilWritesStopAt1968)
{
    QString error;
    const std::optional<DeviceMap> map =
        Parse(R"({"1": [{"first": 0, "last": 65535, "read": 1, "write": 15, "base": 0}]})", &error);
    ASSERT_TRUE(map) << error.toStdString();
    // The window covers 65536 coils, so both 1968 and 1969 fit inside it, and only the function's
    // own limit can tell the two requests apart.
    const std::optional<MapTarget> most = map->locate(orvex::CoilArea, 0, 1968, W, &error);
    ASSERT_TRUE(most) << error.toStdString();
    EXPECT_EQ(int(most->function), 15);
    EXPECT_FALSE(map->locate(orvex::CoilArea, 0, 1969, W, &error));
    EXPECT_NE(error.indexOf(QLatin1String("1969 bits in one request of function 15, at most 1968")),
              -1)
        << error.toStdString();
}

// The largest --max-block each map takes: a block never passes a limit.
TEST(MapLimits, LargestBlockLengthKeepsEveryRequestWithinItsLimits)
{
    // The largest block follows the tightest function limit, not the window's length: ten words
    // that are only read still give 125. Writing words with 16 lowers it to 123. In bit areas a
    // block is counted in bytes, so 2000 bits give 250. A map that reads nothing gives 0. The last
    // row mixes both kinds, and the word limit of 123 wins over the 250 of the coils.
    const struct {
        const char *map;
        qint32 largest;
    } cases[] = {
        {"\"native\"", 123},
        {"\"generic\"", 123},
        {R"({"3": [{"first": 0, "last": 9, "read": 4, "base": 0}]})", 125},
        {R"({"0": [{"first": 0, "last": 15, "read": 2, "base": 0}]})", 250},
        {R"({"1": [{"first": 0, "last": 9, "write": 5, "base": 0}]})", 0},
        {R"({"3": [{"first": 0, "last": 9, "write": 16, "base": 0}], "1": [{"first": 0, "last": 15, "read": 1, "base": 0}]})",
         123},
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<DeviceMap> map = Parse(c.map, &error);
        ASSERT_TRUE(map) << c.map << ": " << error.toStdString();
        EXPECT_EQ(map->largestBlockLength(), c.largest) << c.map;
    }
    // At the generic map's largest block every request it would carry goes out.
    const DeviceMap generic = DeviceMap::generic();
    // This is 123, as the table above expects for the generic map.
    const qint32 block = generic.largestBlockLength();
    QString error;
    EXPECT_TRUE(generic.locate(orvex::WordArea, 0, block, W, &error)) << error.toStdString();
    // Index 32768 is the first input register, so this covers the second word window as well as
    // the holding registers.
    EXPECT_TRUE(generic.locate(orvex::WordArea, 32768, block, R, &error)) << error.toStdString();
    // A block of 123 in a bit area stands for 123 * 8 = 984 bits, well under the 2000 that one
    // coil read may carry.
    EXPECT_TRUE(generic.locate(orvex::CoilArea, 0, qint64(block) * orvex::BitsPerByte, R, &error))
        << error.toStdString();
    // At 124 the write fails while a read of 124 registers would still pass, so it is the write
    // limit that sets the block length.
    EXPECT_FALSE(generic.locate(orvex::WordArea, 0, block + 1, W, &error));
}

// The message part in why may stand anywhere in the error, so it can leave out the leading place,
// which is checked separately.
struct BadMap {
    const char *name;
    const char *json;
    const char *why;
};

void PrintTo(const BadMap &c, std::ostream *os)
{
    *os << c.name;
}

// Adjacent string literals are joined at compile time, so a row gives only the fields of a single
// word-area window. Commas inside a raw string do not split the macro's argument.
#define WINDOW(fields) "{\"3\": [{" fields "}]}"
// The limit rows sit close to their edges. A write base of 64537 with last index 999 ends at 64537
// + 999 = 65536, one past the last address. Bits 4-11 are eight in number but do not start on a
// byte, and bits 0-9 start on one but do not fill the second. Sharing the single index 9 is enough
// for an overlap.
const BadMap kBadMaps[] = {
    {"unknown_name", "\"modbus\"", "map: \"modbus\" is not a map"},
    {"number", "3", "a map is \"native\", \"generic\" or a non-empty table"},
    {"empty_table", "{}", "non-empty table"},
    {"array", "[]", "non-empty table"},
    {"area_4", R"({"4": [{"first": 0, "last": 1, "read": 3, "base": 0}]})",
     "area \"4\": areas are \"0\" to \"3\""},
    {"area_with_zero", R"({"03": [{"first": 0, "last": 1, "read": 3, "base": 0}]})",
     "area \"03\": areas are"},
    {"area_name", R"({"words": [{"first": 0, "last": 1, "read": 3, "base": 0}]})",
     "area \"words\": areas are"},
    {"no_windows", R"({"3": []})", "area \"3\": must be a non-empty array of windows"},
    {"window_not_object", R"({"3": [5]})", "window 0: must be an object"},
    {"unknown_field", WINDOW(R"("first": 0, "last": 9, "read": 3, "base": 0, "size": 10)"),
     "field \"size\": unknown field"},
    {"no_first", WINDOW(R"("last": 9, "read": 3, "base": 0)"), "field \"first\": missing"},
    {"no_base", WINDOW(R"("first": 0, "last": 9, "read": 3)"), "field \"base\": missing"},
    {"fraction", WINDOW(R"("first": 0.5, "last": 9, "read": 3, "base": 0)"),
     "field \"first\": must be a whole number from 0 to 65535"},
    {"text_number", WINDOW(R"("first": "0", "last": 9, "read": 3, "base": 0)"),
     "field \"first\": must be a whole number"},
    {"last_past_words", WINDOW(R"("first": 0, "last": 65536, "read": 3, "base": 0)"),
     "field \"last\": must be a whole number from 0 to 65535"},
    {"last_past_bits", R"({"1": [{"first": 0, "last": 65544, "read": 1, "base": 0}]})",
     "field \"last\": must be a whole number from 0 to 65543"},
    {"last_before_first", WINDOW(R"("first": 10, "last": 9, "read": 3, "base": 0)"),
     "indexes 10-9 are not a range"},
    {"negative_base", WINDOW(R"("first": 0, "last": 9, "read": 3, "base": -1)"),
     "field \"base\": must be a whole number from 0 to 65535"},
    {"coil_read_on_words", WINDOW(R"("first": 0, "last": 9, "read": 1, "base": 0)"),
     "function 1 is not a read function of a word area (3 or 4)"},
    {"register_read_on_bits", R"({"0": [{"first": 0, "last": 9, "read": 3, "base": 0}]})",
     "function 3 is not a read function of a bit area (1 or 2)"},
    {"write_as_read", WINDOW(R"("first": 0, "last": 9, "read": 6, "base": 0)"),
     "function 6 is not a read function"},
    {"read_as_write", WINDOW(R"("first": 0, "last": 9, "read": 3, "write": 3, "base": 0)"),
     "function 3 is not a write function of a word area (6 or 16)"},
    {"coil_write_on_words", WINDOW(R"("first": 0, "last": 9, "read": 3, "write": 5, "base": 0)"),
     "function 5 is not a write function"},
    {"unknown_function", WINDOW(R"("first": 0, "last": 9, "read": 3, "write": 7, "base": 0)"),
     "function 7 is not a write function"},
    {"unknown_read_function", WINDOW(R"("first": 0, "last": 9, "read": 43, "base": 0)"),
     "function 43 is not a read function"},
    {"bits_not_whole_bytes", R"({"1": [{"first": 0, "last": 9, "read": 1, "base": 0}]})",
     "bits 0-9 are read a byte at a time"},
    {"bits_off_a_byte", R"({"0": [{"first": 4, "last": 11, "read": 2, "base": 0}]})",
     "bits 4-11 are read a byte at a time"},
    {"neither", WINDOW(R"("first": 0, "last": 9, "base": 0)"), "neither read nor written"},
    {"function_0", WINDOW(R"("first": 0, "last": 9, "read": 0, "base": 0)"),
     "field \"read\": must be a whole number from 1 to 255"},
    {"base_wraps", WINDOW(R"("first": 0, "last": 999, "read": 3, "base": 65000)"),
     "the read base 65000 puts the window's last index past Modbus address 65535"},
    {"write_base_wraps",
     WINDOW(R"("first": 0, "last": 999, "read": 3, "write": 6, "base": 0, "write_base": 64537)"),
     "the write base 64537"},
    {"overlap", R"({"3": [{"first": 0, "last": 9, "read": 3, "base": 0},
                          {"first": 9, "last": 20, "read": 4, "base": 0}]})",
     "area \"3\": window 1: indexes 9-20 overlap the window 0-9"},
};
#undef WINDOW

class BadMapTable : public ::testing::TestWithParam<BadMap> {};

TEST_P(BadMapTable, IsRefusedNamingThePlace)
{
    const BadMap &c = GetParam();
    QString error;
    EXPECT_FALSE(Parse(c.json, &error));
    // The prefix shows that the caller's name for the map leads the message; the next check finds
    // the exact place and reason behind it.
    EXPECT_TRUE(error.startsWith(QLatin1String("map: "))) << error.toStdString();
    EXPECT_NE(error.indexOf(QLatin1String(c.why)), -1) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, BadMapTable, ::testing::ValuesIn(kBadMaps),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StationMapsTest, EachStationGetsItsMapAndTheRestTheDefault)
{
    // The default is set to generic, unlike that of a plain StationMaps, so that stations 1 and 0
    // below show the constructor's argument being used.
    StationMaps maps(DeviceMap::generic());
    QString error;
    ASSERT_TRUE(ParseStationMaps(
        Json(R"({"3": "native", "7": {"3": [{"first": 0, "last": 9, "read": 3, "base": 0}]}})"),
        &maps, &error))
        << error.toStdString();
    EXPECT_EQ(maps.forStation(3).name(), QLatin1String("native"));
    EXPECT_EQ(maps.forStation(7).name(), QLatin1String("table"));
    EXPECT_EQ(maps.forStation(7).windows(orvex::WordArea).size(), 1);
    EXPECT_EQ(maps.forStation(1).name(), QLatin1String("generic"));
    // Station 0 cannot be given a map of its own, as the next test shows, but asking for it still
    // yields the default.
    EXPECT_EQ(maps.forStation(0).name(), QLatin1String("generic"));
}

TEST(StationMapsTest, BadStationsAndMapsAreRefused)
{
    // Both ends just outside 1 to 247 are covered. "03" and " 3" are refused although they could
    // be read as 3, so a station has a single accepted spelling.
    const struct {
        const char *json;
        const char *why;
    } cases[] = {
        {R"(["generic"])", "maps: must be an object of station numbers"},
        {R"({"0": "generic"})", "maps: station \"0\": stations are 1 to 247"},
        {R"({"248": "generic"})", "station \"248\": stations are 1 to 247"},
        {R"({"03": "generic"})", "station \"03\": stations are 1 to 247"},
        {R"({" 3": "generic"})", "station \" 3\": stations are 1 to 247"},
        {R"({"pump": "generic"})", "station \"pump\": stations are 1 to 247"},
        {R"({"3": "generik"})", "maps: station \"3\": \"generik\" is not a map"},
        {R"({"3": {"3": []}})", "maps: station \"3\": area \"3\": must be a non-empty array"},
    };
    for (const auto &c : cases) {
        // A new object per row keeps one row's maps from reaching the next.
        StationMaps maps;
        QString error;
        EXPECT_FALSE(ParseStationMaps(Json(c.json), &maps, &error)) << c.json;
        EXPECT_NE(error.indexOf(QLatin1String(c.why)), -1) << c.json << ": " << error.toStdString();
    }
    // A refused object changes no station's map, not even those before the bad one.
    StationMaps maps;
    QString error;
    EXPECT_FALSE(ParseStationMaps(Json(R"({"3": "generic", "4": "generik"})"), &maps, &error));
    // A plain StationMaps answers native for each station. Station 3 had a valid entry asking for
    // generic, so native here shows that the entry was dropped along with the bad one.
    EXPECT_EQ(maps.forStation(3).name(), QLatin1String("native"));
}

} // namespace
