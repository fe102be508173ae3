// The rewrite of the real driver's requests under the native map, the
// generic map and an explicit table: the device's bytes (worked out by hand
// from the maps, closed with an independent CRC), the reply the driver still
// expects, and every refusal of a request that must not go out.
#include "domain/map/map_json.h"
#include "domain/map/request_rewrite.h"
#include "driver_frames.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <ostream>
#include <random>
#include <string>

namespace {

using maptest::DriverFrame;
using maptest::Item;
using maptest::WithCrc;

constexpr qint32 R = orvex::ReadDirection;
constexpr qint32 W = orvex::WriteDirection;
// The area numbers also appear in messages and as table keys: 0 for inputs, 1 for coils, 2 for aux
// bits and 3 for words. A refusal row therefore expects "area 2 is not used" for Aux.
constexpr qint32 Inputs = orvex::InputBitArea;
constexpr qint32 Coils = orvex::CoilArea;
constexpr qint32 Aux = orvex::AuxBitArea;
constexpr qint32 Words = orvex::WordArea;

// The rows hold this tag instead of a DeviceMap, so the tables need no map built during static
// initialisation, and a failed parse is reported inside a running test.
enum class Map { Native, Generic, Table };

// Word reads with 3 and writes always with 16 at base 100; coils read with 1
// and written with 15 at base 500: a device without the single writes.
const char *const TableJson = R"({
    "3": [{"first": 0, "last": 999, "read": 3, "write": 16, "base": 100}],
    "1": [{"first": 0, "last": 103, "read": 1, "write": 15, "base": 500}]})";

DeviceMap MapOf(Map map)
{
    // Without a default label, a compiler that warns about unhandled enumerators can point here
    // when a map is added. Table leaves the switch to be parsed below.
    switch (map) {
    case Map::Native:
        return DeviceMap::native();
    case Map::Generic:
        return DeviceMap::generic();
    case Map::Table:
        break;
    }
    QString error;
    const std::optional<DeviceMap> table =
        ParseDeviceMap(QJsonDocument::fromJson(TableJson).object(), QStringLiteral("test"), &error);
    EXPECT_TRUE(table) << error.toStdString();
    // After a failed parse the caller gets a map named "none" instead of the value of an empty
    // optional, which would be undefined behaviour. The failure itself is already recorded above.
    return table.value_or(DeviceMap(QStringLiteral("none")));
}

// Reads of bit areas count bytes, so a count of 2 at coil 8 asks for 16 bits (0x0010), while a
// coil write here covers one bit. The index is in single bits in either case.
struct RewriteCase {
    const char *name;
    Map map;
    qint32 direction, station, area, index, count;
    // Register values are low byte first, unlike the wire: "3412" becomes 1234 in the request.
    const char *value;  // hex value bytes of a write, as the host hands them
    const char *device; // hex device request without its CRC
};

void PrintTo(const RewriteCase &c, std::ostream *os)
{
    *os << c.name;
}

// Native word 10 is read at 30101 + 10 = 30111 (0x759F) and written at 40101 + 10 = 40111
// (0x9CAF), so one index has two addresses. Generic word 32768 is input register 0. In the table,
// word 998 goes to 998 + 100 = 1098 (0x044A) and coil 7 to 7 + 500 = 507 (0x01FB). Its single
// writes carry a quantity and a byte count, because 15 and 16 need them even for one item.
const RewriteCase kRewrites[] = {
    // The native map leaves the driver's frames as they are.
    {"native_words_read", Map::Native, R, 1, Words, 10, 2, "", "0104759F0002"},
    {"native_word_write", Map::Native, W, 1, Words, 10, 1, "3412", "01069CAF1234"},
    {"native_words_write", Map::Native, W, 2, Words, 0, 2, "34127856",
     "02109CA50002041234"
     "5678"},
    {"native_coils_read", Map::Native, R, 1, Coils, 8, 2, "", "010100090010"},
    {"native_coil_write", Map::Native, W, 1, Coils, 3, 1, "01", "01050004FF00"},
    {"native_inputs_read", Map::Native, R, 1, Inputs, 0, 1, "", "010227110008"},
    {"native_aux_read", Map::Native, R, 1, Aux, 16, 1, "", "010228610008"},
    {"native_aux_write", Map::Native, W, 1, Aux, 5, 1, "00", "010501460000"},
    {"native_last_word_below_65535", Map::Native, R, 1, Words, 35434, 1, "", "0104FFFF0001"},
    // Generic: holding registers, input registers, coils, discrete inputs from 0.
    {"generic_holding_read", Map::Generic, R, 3, Words, 10, 2, "", "0303000A0002"},
    {"generic_holding_read_125", Map::Generic, R, 3, Words, 0, 125, "", "03030000007D"},
    {"generic_last_holding", Map::Generic, R, 3, Words, 32767, 1, "", "03037FFF0001"},
    {"generic_input_read", Map::Generic, R, 3, Words, 32768, 3, "", "030400000003"},
    {"generic_last_input", Map::Generic, R, 3, Words, 65535, 1, "", "03047FFF0001"},
    {"generic_holding_write", Map::Generic, W, 3, Words, 10, 1, "3412", "0306000A1234"},
    {"generic_holding_write_two", Map::Generic, W, 3, Words, 100, 2, "34127856",
     "031000640002041234"
     "5678"},
    {"generic_coils_read", Map::Generic, R, 3, Coils, 8, 2, "", "030100080010"},
    {"generic_coils_read_2000", Map::Generic, R, 3, Coils, 0, 250, "", "0301000007D0"},
    {"generic_coil_on", Map::Generic, W, 3, Coils, 3, 1, "01", "03050003FF00"},
    {"generic_coil_value_2_is_off", Map::Generic, W, 3, Coils, 3, 1, "02", "030500030000"},
    {"generic_inputs_read", Map::Generic, R, 3, Inputs, 16, 1, "", "030200100008"},
    {"generic_broadcast_write", Map::Generic, W, 0, Words, 5, 1, "0100", "000600050001"},
    // A table whose device lacks the single writes.
    {"table_words_read", Map::Table, R, 4, Words, 10, 2, "", "0403006E0002"},
    {"table_one_register_by_16", Map::Table, W, 4, Words, 10, 1, "3412", "0410006E0001021234"},
    {"table_two_registers_by_16", Map::Table, W, 4, Words, 998, 2, "34127856",
     "0410044A000204123456"
     "78"},
    {"table_coil_on_by_15", Map::Table, W, 4, Coils, 7, 1, "01", "040F01FB00010101"},
    {"table_coil_off_by_15", Map::Table, W, 4, Coils, 7, 1, "00", "040F01FB00010100"},
    {"table_coils_read", Map::Table, R, 4, Coils, 0, 1, "", "040101F40008"},
};

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, DeviceGetsTheMappedRequestAndTheDriverItsReply)
{
    const RewriteCase &c = GetParam();
    // The request comes from the real driver, so a change in how the driver builds frames shows up
    // here as well as a change in the rewrite.
    const std::optional<CommFrame> driver = DriverFrame(
        Item(c.direction, c.station, c.area, c.index, c.count, QByteArray::fromHex(c.value)));
    ASSERT_TRUE(driver) << "the driver builds no request for the row";
    QString error;
    const std::optional<DeviceRequest> device =
        RewriteRequest(MapOf(c.map), *driver, orvex::CrcFraming, &error);
    ASSERT_TRUE(device) << error.toStdString();

    // The rows leave out the CRC, and the bitwise one is added here, so an error in the rewrite's
    // own CRC cannot hide in the expected bytes.
    const QByteArray expected = WithCrc(QByteArray::fromHex(c.device));
    EXPECT_EQ(device->frame.toHex().toStdString(), expected.toHex().toStdString());
    if (c.map == Map::Native) {
        EXPECT_EQ(device->frame, driver->request) << "the native map changed the driver's frame";
    }
    // Byte 0 is the station and byte 1 the function, so the reported target must agree with what
    // is really in the frame.
    EXPECT_EQ(int(device->target.function), quint8(expected.at(1)));
    // The device's normal reply is as long as the one the driver waits for.
    EXPECT_EQ(device->expectedReplyLength, driver->expectedReplyLength);
}

INSTANTIATE_TEST_SUITE_P(EveryAreaMapAndDirection, Rewrite, ::testing::ValuesIn(kRewrites),
                         [](const auto &info) { return std::string(info.param.name); });

// There is no station or value here: the test uses station 1 throughout and makes up the value
// bytes from the count.
struct RefusalCase {
    const char *name;
    Map map;
    qint32 direction, area, index, count;
    const char *why; // a part of the message
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

// Most limit rows go one step over: 126 registers, 124 for a write, or 251 bytes, which are 251 *
// 8 = 2008 bits. Native words end at index 35434, as 30101 + 35434 = 65535, so a second word is
// too many. Native input 55528 starts at 10001 + 55528 = 65529, a valid address, but its eighth
// bit falls on 65536. The last row has a count of 0, for which the driver still queues a frame.
const RefusalCase kRefusals[] = {
    {"fn3_126_registers", Map::Generic, R, Words, 0, 126,
     "126 registers in one request of function 3, at most 125"},
    {"fn4_126_input_registers", Map::Generic, R, Words, 32768, 126, "function 4, at most 125"},
    {"native_fn4_126_registers", Map::Native, R, Words, 0, 126, "function 4, at most 125"},
    {"fn16_124_registers", Map::Generic, W, Words, 0, 124,
     "124 registers in one request of function 16, at most 123"},
    {"native_fn16_124_registers", Map::Native, W, Words, 0, 124, "function 16, at most 123"},
    {"fn1_2008_bits", Map::Generic, R, Coils, 0, 251,
     "2008 bits in one request of function 1, at most 2000"},
    {"fn2_2008_bits", Map::Generic, R, Inputs, 0, 251, "function 2, at most 2000"},
    {"native_aux_2008_bits", Map::Native, R, Aux, 0, 251, "function 2, at most 2000"},
    {"read_across_holding_and_input", Map::Generic, R, Words, 32767, 2,
     "words 32767-32768 of area 3: the range crosses the end of the window 0-32767"},
    {"write_across_holding_and_input", Map::Generic, W, Words, 32766, 3,
     "crosses the end of the window 0-32767"},
    {"read_past_table_window", Map::Table, R, Words, 999, 2, "crosses the end of the window 0-999"},
    {"read_outside_table_windows", Map::Table, R, Words, 1000, 1, "outside every window"},
    {"coil_past_65535", Map::Generic, R, Coils, 65536, 1, "outside every window"},
    {"write_input_register", Map::Generic, W, Words, 32768, 1, "input registers are read only"},
    {"write_input_registers", Map::Generic, W, Words, 40000, 2, "input registers are read only"},
    {"read_unused_area", Map::Generic, R, Aux, 0, 1, "area 2 is not used"},
    {"write_unused_area", Map::Generic, W, Aux, 0, 1, "area 2 is not used"},
    {"table_unused_inputs", Map::Table, R, Inputs, 0, 1, "area 0 is not used"},
    {"native_word_past_65535", Map::Native, R, Words, 40000, 1, "Modbus address 70101, past 65535"},
    {"native_words_end_past_65535", Map::Native, R, Words, 35434, 2, "past 65535"},
    {"native_coil_write_past_65535", Map::Native, W, Coils, 65535, 1, "past 65535"},
    {"native_input_past_65535", Map::Native, R, Inputs, 55528, 1, "past 65535"},
    {"no_registers", Map::Generic, R, Words, 0, 0, "carries nothing"},
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NothingGoesOutAndTheMessageSaysWhy)
{
    const RefusalCase &c = GetParam();
    // Words need two bytes each and a bit write one byte, so write rows hand the driver a value
    // that fits their count. The parentheses matter: they choose the constructor that repeats a
    // byte.
    const QByteArray value(c.area == Words ? 2 * c.count : 1, '\x01');
    const std::optional<CommFrame> driver =
        DriverFrame(Item(c.direction, 1, c.area, c.index, c.count, value));
    ASSERT_TRUE(driver) << "the driver builds no request for the row";
    QString error;
    const std::optional<DeviceRequest> device =
        RewriteRequest(MapOf(c.map), *driver, orvex::CrcFraming, &error);
    // The streamed text is evaluated only when the check fails, which is when device holds a
    // value, so the dereference does not touch an empty optional.
    EXPECT_FALSE(device) << device->frame.toHex().toStdString();
    EXPECT_NE(error.indexOf(QLatin1String(c.why)), -1) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(LimitsWindowsAndReadOnlyTables, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RewriteFraming, SumFramedRequestsPassTheNativeMapOnlyAndUnchanged)
{
    // The framing used to build the frame is also the one named in both rewrites below, so the map
    // is the only thing that differs between them.
    const std::optional<CommFrame> driver =
        DriverFrame(Item(R, 1, Words, 10, 2), orvex::SumFraming);
    ASSERT_TRUE(driver);
    QString error;
    const std::optional<DeviceRequest> native =
        RewriteRequest(DeviceMap::native(), *driver, orvex::SumFraming, &error);
    ASSERT_TRUE(native) << error.toStdString();
    EXPECT_EQ(native->frame, driver->request);
    EXPECT_EQ(native->expectedReplyLength, driver->expectedReplyLength);

    // The generic map would need a changed frame, and under sum framing only the unchanged native
    // one may pass.
    EXPECT_FALSE(RewriteRequest(DeviceMap::generic(), *driver, orvex::SumFraming, &error));
    EXPECT_NE(error.indexOf(QLatin1String("sum framing")), -1) << error.toStdString();
}

// The rewrite trusts the item for what the request means and the frame for
// what it carries; when the two disagree nothing is sent rather than reading
// past the frame or writing what the driver did not build.
TEST(RewriteFraming, FrameThatDoesNotMatchItsItemIsRefused)
{
    // The starting point is a matching pair, a one-register write with function 6 in 8 bytes. Each
    // case below copies it and breaks one thing, so a refusal can be traced to that change.
    std::optional<CommFrame> driver =
        DriverFrame(Item(W, 1, Words, 10, 1, QByteArray::fromHex("3412")));
    ASSERT_TRUE(driver);
    const auto refused = [](CommFrame frame) {
        QString error;
        const bool sent =
            RewriteRequest(DeviceMap::generic(), frame, orvex::CrcFraming, &error).has_value();
        // The reason is checked here too, because a refusal for a window or a limit would
        // otherwise count as a pass.
        EXPECT_NE(error.indexOf(QLatin1String("does not match its item")), -1)
            << error.toStdString();
        return !sent;
    };
    CommFrame moreRegisters = *driver;
    // The item now claims three registers while the frame holds the value of one, so trusting the
    // count would read past the data.
    moreRegisters.item.count = 3;
    EXPECT_TRUE(refused(moreRegisters));
    CommFrame truncated = *driver;
    // Three bytes take away the CRC and the low byte of the value, leaving 5 of the 8.
    truncated.request.chop(3);
    EXPECT_TRUE(refused(truncated));
    CommFrame otherArea = *driver;
    // The bytes still hold a register write, while the item now speaks of a coil.
    otherArea.item.area = Coils;
    EXPECT_TRUE(refused(otherArea));
    CommFrame noArea = *driver;
    noArea.item.area = 7;
    EXPECT_TRUE(refused(noArea));
}

// Whatever a head frame holds (bytes of any length, an item with any area,
// index, count or direction), the rewrite reads nothing outside it and
// either refuses or gives a request that is well formed for its function.
TEST(RewriteFraming, AnyFrameIsRewrittenWellFormedOrRefused)
{
    // A fixed seed makes a failure repeatable with one build. Another standard library or compiler
    // may still draw other values, because the distribution's algorithm and the order in which
    // arguments are evaluated are not fixed by the language.
    std::mt19937 random(20261230);
    // The distribution includes both ends, hence size() - 1. An empty list would wrap that to a
    // huge index, so each call must give at least one value.
    const auto pick = [&](std::initializer_list<qint32> values) {
        return *(values.begin() +
                 std::uniform_int_distribution<size_t>(0, values.size() - 1)(random));
    };
    const DeviceMap maps[] = {DeviceMap::native(), DeviceMap::generic(), MapOf(Map::Table)};
    int sent = 0;
    for (int round = 0; round < 20000; ++round) {
        CommFrame frame;
        // The values mix valid edges with nonsense. Index 1 << 30 plus count 1 << 30 is
        // 2147483648, one more than a qint32 holds, and the same count taken as bytes overflows
        // when turned into bits.
        frame.item = Item(pick({R, W, 2, -1}), pick({0, 1, 247, 300}), pick({-1, 0, 1, 2, 3, 4}),
                          pick({-5, 0, 7, 999, 32767, 32768, 65535, 65536, 1 << 30}),
                          pick({-1, 0, 1, 2, 123, 124, 125, 250, 251, 1 << 30}));
        // Half the rounds a frame the driver built, the rest random bytes.
        const std::optional<CommFrame> built = round % 2 ? DriverFrame(frame.item) : std::nullopt;
        // An odd round also lands in the random branch when the driver queues nothing for the
        // item, so random bytes make up at least half the rounds.
        if (built) {
            frame.request = built->request;
        } else {
            // Both ends are included, so empty frames and frames too short for a header occur as
            // well.
            frame.request.resize(std::uniform_int_distribution<int>(0, 300)(random));
            for (char &byte : frame.request)
                byte = char(random());
        }
        QString error;
        // Rounds alternate by 2 for the kind of frame and by 3 for the map, so over six rounds
        // each map meets both kinds.
        const std::optional<DeviceRequest> device =
            RewriteRequest(maps[round % 3], frame, orvex::CrcFraming, &error);
        if (!device) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ++sent;
        const QByteArray &bytes = device->frame;
        // Fatal, since the checks below index into the bytes. Eight is the shortest request:
        // station, function, two 2-byte fields and the CRC.
        ASSERT_GE(bytes.size(), 8);
        EXPECT_EQ(WithCrc(bytes.left(bytes.size() - 2)), bytes);
        // The station is compared with the driver's frame and not with the item, whose station may
        // be 300 and would not fit in a byte.
        EXPECT_EQ(bytes.at(0), frame.request.at(0));
        EXPECT_EQ(quint8(bytes.at(1)), quint8(device->target.function));
        const bool multiple = device->target.function == ModbusFunction::WriteMultipleRegisters ||
                              device->target.function == ModbusFunction::WriteMultipleCoils;
        // Byte 6 is the byte count of a multiple write. The other 9 bytes are station, function,
        // address (2), quantity (2), the count itself and the CRC (2).
        if (multiple)
            EXPECT_EQ(bytes.size(), 9 + quint8(bytes.at(6)));
        else
            EXPECT_EQ(bytes.size(), 8);
        EXPECT_LE(device->target.quantity, QuantityLimit(device->target.function));
        // Address plus quantity is one past the last address used, so a range may end exactly on
        // the count.
        EXPECT_LE(quint32(device->target.address) + device->target.quantity, ModbusAddressCount);
    }
    // Without this, a rewrite that refused each frame would pass the whole loop.
    EXPECT_GT(sent, 0) << "no round reached the line";
}

} // namespace
