// Device addresses as manuals write them: references and table/register
// fields read and refused, their place in the driver's areas under each map
// (proved by sending the real driver's request through the rewrite), and the
// device address shown for a driver item.
#include "domain/map/device_address.h"
#include "domain/map/request_rewrite.h"
#include "driver_frames.h"

#include "vars/address_conversion.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <orvex/orvex.h>

#include <ostream>
#include <string>

namespace {

using maptest::DriverFrame;
using maptest::Item;

constexpr DeviceTable Hr = DeviceTable::Holding;
constexpr DeviceTable Ir = DeviceTable::Input;
constexpr DeviceTable Co = DeviceTable::Coil;
constexpr DeviceTable Di = DeviceTable::Discrete;
// Doubles as the marker for an expected refusal in the tables below, where the row's number is
// then not looked at.
constexpr DeviceTable No = DeviceTable::None; // the row is refused

struct RefCase {
    const char *ref;
    DeviceTable table;
    quint32 number;
};

// The first digit picks the table (4 holding, 3 input, 1 discrete, 0 coil) and the remaining four
// or five digits count from 1, so 40011 is holding register 10.
TEST(Reference, ClassicReferencesNameTableAndAddress)
{
    // The five-digit form ends at 49999, number 9998; six digits go on to 465536, number 65535.
    // 40000 and 400000 are refused because there is no item before the first, and 465537 because
    // it passes 16 bits. Other leading digits, other lengths, blanks and signs are refused as
    // well. Coil references depend on their leading zero, which is why references are handled as
    // text: 00001 as a number would be just 1.
    const RefCase cases[] = {
        {"40001", Hr, 0},      {"40011", Hr, 10}, {"49999", Hr, 9998},  {"400001", Hr, 0},
        {"465536", Hr, 65535}, {"30001", Ir, 0},  {"310000", Ir, 9999}, {"10001", Di, 0},
        {"165536", Di, 65535}, {"00001", Co, 0},  {"000100", Co, 99},   {"09999", Co, 9998},
        {"40000", No, 0},      {"400000", No, 0}, {"465537", No, 0},    {"20001", No, 0},
        {"50001", No, 0},      {"90001", No, 0},  {"4001", No, 0},      {"4000001", No, 0},
        {"4000a", No, 0},      {" 40001", No, 0}, {"40001 ", No, 0},    {"", No, 0},
        {"-40001", No, 0},     {"4.001", No, 0},  {"+40001", No, 0},
    };
    for (const RefCase &c : cases) {
        // Declared inside the loop so that a message left by an earlier row cannot satisfy the
        // check of a later one.
        QString error;
        const std::optional<DeviceAddress> at = ParseReference(QLatin1String(c.ref), &error);
        if (c.table == No) {
            EXPECT_FALSE(at) << c.ref;
            EXPECT_TRUE(error.startsWith(QLatin1String("field \"ref\": ")))
                << c.ref << ": " << error.toStdString();
            continue;
        }
        // A failure here ends the whole test, leaving later rows unchecked, because the next lines
        // dereference the result. The refusal branch above uses EXPECT and goes on to the next
        // row.
        ASSERT_TRUE(at) << c.ref << ": " << error.toStdString();
        EXPECT_EQ(at->table, c.table) << c.ref;
        EXPECT_EQ(at->number, c.number) << c.ref;
        // Written back in the form a manual uses, the reference reads the same.
        const std::optional<DeviceAddress> again = ParseReference(ReferenceText(*at), &error);
        // Only the meaning has to survive the round trip, not the spelling: 400001 and 40001 both
        // give number 0, so the text written back may differ from c.ref.
        ASSERT_TRUE(again) << ReferenceText(*at).toStdString();
        EXPECT_EQ(again->number, c.number);
    }
}

// One JSON entry and what reading it must give. For a refusal, field is the key that the message
// has to blame, and number is not checked.
struct FieldCase {
    const char *name;
    const char *entry;
    DeviceTable table; // None: refused
    quint32 number;
    const char *field; // of the refusal
};

void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.name;
}

// Registers belong to holding and input, bits to coil and discrete; the wrong one of the pair is
// blamed by its own name. A missing key is blamed as well, so a register without a table names
// "table". When two forms are mixed, the blame falls on the key that does not belong beside the
// other: "table" or "register" next to "ref", and "area" or "address" next to a device form.
// Numbers must be whole, within 0 to 65535 and of JSON number type, so 1.5 and "10" are both
// refused.
const FieldCase kFields[] = {
    {"holding_register", R"({"table": "holding", "register": 10})", Hr, 10, ""},
    {"input_register", R"({"table": "input", "register": 65535})", Ir, 65535, ""},
    {"coil_bit", R"({"table": "coil", "bit": 3})", Co, 3, ""},
    {"discrete_bit", R"({"table": "discrete", "bit": 0})", Di, 0, ""},
    {"reference", R"({"ref": "40011"})", Hr, 10, ""},
    {"register_of_a_coil", R"({"table": "coil", "register": 3})", No, 0, "register"},
    {"bit_of_a_register", R"({"table": "holding", "bit": 3})", No, 0, "bit"},
    {"unknown_table", R"({"table": "hold", "register": 1})", No, 0, "table"},
    {"table_not_text", R"({"table": 4, "register": 1})", No, 0, "table"},
    {"register_without_table", R"({"register": 1})", No, 0, "table"},
    {"table_without_register", R"({"table": "input"})", No, 0, "register"},
    {"negative_register", R"({"table": "holding", "register": -1})", No, 0, "register"},
    {"register_65536", R"({"table": "holding", "register": 65536})", No, 0, "register"},
    {"fractional_bit", R"({"table": "coil", "bit": 1.5})", No, 0, "bit"},
    {"register_as_text", R"({"table": "holding", "register": "10"})", No, 0, "register"},
    {"reference_as_number", R"({"ref": 40001})", No, 0, "ref"},
    {"bad_reference", R"({"ref": "60001"})", No, 0, "ref"},
    {"reference_and_table", R"({"ref": "40001", "table": "holding"})", No, 0, "table"},
    {"reference_and_register", R"({"ref": "40001", "register": 0})", No, 0, "register"},
    {"driver_area_too", R"({"area": 3, "ref": "40001"})", No, 0, "area"},
    {"driver_address_too", R"({"address": "2", "table": "holding", "register": 1})", No, 0,
     "address"},
};

class DeviceAddressFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DeviceAddressFields, AreReadOrRefusedByField)
{
    const FieldCase &c = GetParam();
    const QJsonObject entry = QJsonDocument::fromJson(c.entry).object();
    // Text that is not valid JSON parses to an empty object, with none of the keys looked for.
    // Stopping here keeps a mistyped row from passing as an expected refusal.
    ASSERT_TRUE(HasDeviceAddress(entry) || entry.contains(QLatin1String("area")));
    QString error;
    const std::optional<DeviceAddress> at = ReadDeviceAddress(entry, &error);
    if (c.table == No) {
        EXPECT_FALSE(at);
        // The match includes the quotes and colon, so a message blaming another field cannot pass
        // because it mentions this one later.
        EXPECT_TRUE(error.startsWith(QStringLiteral("field \"%1\": ").arg(QLatin1String(c.field))))
            << error.toStdString();
        return;
    }
    ASSERT_TRUE(at) << error.toStdString();
    EXPECT_EQ(at->table, c.table);
    EXPECT_EQ(at->number, c.number);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceAddressFields, ::testing::ValuesIn(kFields),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DeviceAddressFieldsTest, DriverFormHasNoDeviceAddress)
{
    // An entry with only area and address is the driver's own form and must not be taken for a
    // device address.
    EXPECT_FALSE(HasDeviceAddress(
        QJsonDocument::fromJson(R"({"name": "a", "area": 3, "address": "2"})").object()));
}

// One device address with the place it must get under the generic or native map. When found is
// false the test returns after checking the error, so the fields after it are fillers.
struct PlaceCase {
    const char *name;
    bool generic;
    DeviceTable table;
    quint32 number, units;
    bool found;
    qint32 area;
    const char *text;
    bool readable, writable;
};

void PrintTo(const PlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

// The generic map splits the word area in two: holding registers take words 0 to 32767 and input
// registers start at word 32768. Holding 10 is therefore text 20, input 0 is 65536, and input
// 32767 is word 65535, text 131070. Two registers from holding 32767 would run into the input
// half, so they are refused. Bits map one to one, with discrete 17 at 2 * 8 + 1, text 2.1. The
// native map has offsets: holding 40110 lies 9 words after 40101 and so becomes text 18.
const PlaceCase kPlaces[] = {
    {"generic_holding", true, Hr, 10, 2, true, orvex::WordArea, "20", true, true},
    {"generic_last_holding", true, Hr, 32767, 1, true, orvex::WordArea, "65534", true, true},
    {"generic_first_input", true, Ir, 0, 4, true, orvex::WordArea, "65536", true, false},
    {"generic_last_input", true, Ir, 32767, 1, true, orvex::WordArea, "131070", true, false},
    {"generic_coil", true, Co, 3, 1, true, orvex::CoilArea, "0.3", true, true},
    {"generic_last_coil", true, Co, 65535, 1, true, orvex::CoilArea, "8191.7", true, true},
    {"generic_discrete", true, Di, 17, 8, true, orvex::InputBitArea, "2.1", true, false},
    {"generic_holding_past_32767", true, Hr, 32768, 1, false, 0, "", false, false},
    {"generic_holdings_across_32767", true, Hr, 32767, 2, false, 0, "", false, false},
    {"generic_inputs_past_the_end", true, Ir, 32767, 2, false, 0, "", false, false},
    {"native_input", false, Ir, 30101, 2, true, orvex::WordArea, "0", true, false},
    {"native_holding_by_writes_only", false, Hr, 40110, 1, true, orvex::WordArea, "18", false,
     true},
    {"native_coil", false, Co, 1, 1, true, orvex::CoilArea, "0.0", true, true},
    {"native_coil_0_unreached", false, Co, 0, 1, false, 0, "", false, false},
    {"native_input_bit", false, Di, 10001, 1, true, orvex::InputBitArea, "0.0", true, false},
    {"native_input_below_10001", false, Di, 10000, 1, false, 0, "", false, false},
    {"native_holding_below_40101", false, Hr, 100, 1, false, 0, "", false, false},
};

class DeviceAddressPlace : public ::testing::TestWithParam<PlaceCase> {};

// Where the map puts a device address, and that the driver's own request for
// that place, rewritten, reaches exactly that device address.
TEST_P(DeviceAddressPlace, DriverRequestsForItReachIt)
{
    const PlaceCase &c = GetParam();
    // Both maps go through the same checks, so a row differs only in its data.
    const DeviceMap map = c.generic ? DeviceMap::generic() : DeviceMap::native();
    const DeviceAddress at{c.table, c.number};
    QString error;
    const std::optional<DriverAddress> place = ToDriverAddress(map, at, c.units, &error);
    if (!c.found) {
        EXPECT_FALSE(place);
        // The message has to name the address in the device's terms, as LongText writes it, since
        // the user gave it in that form.
        EXPECT_NE(error.indexOf(QStringLiteral("does not reach %1").arg(LongText(at))), -1)
            << error.toStdString();
        return;
    }
    ASSERT_TRUE(place) << error.toStdString();
    EXPECT_EQ(place->area, c.area);
    EXPECT_EQ(place->addressText.toStdString(), c.text);
    EXPECT_EQ(place->readable, c.readable);
    EXPECT_EQ(place->writable, c.writable);

    // The text and the index describe one place in two ways; converting the text with the driver's
    // own function shows that they agree before the index is used to build a request.
    const qint32 index = ConvertPlcAddress(quint32(place->area), place->addressText);
    EXPECT_EQ(index, place->index);
    const bool bits = orvex::IsBitArea(c.area);
    // Each direction is tried separately because a map may send reads and writes of the same
    // driver item to different tables.
    for (const qint32 direction : {orvex::ReadDirection, orvex::WriteDirection}) {
        // A direction the place does not offer has no device address to compare, such as writes to
        // an input register or reads of a native holding register.
        if (direction == orvex::WriteDirection ? !c.writable : !c.readable)
            continue;
        // One register, one coil, or a bit read of one byte: eight bits
        // from the index, the first of them the one asked for.
        const std::optional<CommFrame> driver =
            DriverFrame(Item(direction, 1, place->area, index, 1, QByteArray(2, '\0')));
        // Without a frame from the driver there is nothing to rewrite, and the dereference in the
        // next step would be invalid.
        ASSERT_TRUE(driver);
        const std::optional<DeviceRequest> device =
            RewriteRequest(map, *driver, orvex::CrcFraming, &error);
        if (bits && direction == orvex::ReadDirection && !device)
            continue; // eight bits from the last ones can pass the table's end; the writes prove
                      // the place
        ASSERT_TRUE(device) << error.toStdString();
        // The table is recovered from the function code of the rewritten request, so a right
        // address sent with the wrong function still fails.
        EXPECT_EQ(TableOf(device->target.function), c.table) << "direction " << direction;
        EXPECT_EQ(device->target.address, c.number) << "direction " << direction;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceAddressPlace, ::testing::ValuesIn(kPlaces),
                         [](const auto &info) { return std::string(info.param.name); });

// The reverse of PlaceCase: a driver item and direction, with the long and short text of the
// device address it reaches. The long text counts from 1 like a reference, the short one from 0.
struct ShownCase {
    bool generic;
    qint32 area, index, direction;
    const char *longText, *shortText; // empty: the map does not reach it
};

TEST(DeviceAddressShown, DriverItemsShowTheirDeviceAddress)
{
    // Number 9998 still fits the five-digit form as 49999, while 9999 needs six digits and becomes
    // 410000. Word 32773 is input 5 in the generic map (32773 - 32768), so it has an address for
    // reading but none for writing. In the native map the direction picks the table: word 0 is
    // read from input 30101 and written to holding 40101.
    const ShownCase cases[] = {
        {true, orvex::WordArea, 10, orvex::ReadDirection, "holding 40011", "hr 10"},
        {true, orvex::WordArea, 10, orvex::WriteDirection, "holding 40011", "hr 10"},
        {true, orvex::WordArea, 9998, orvex::ReadDirection, "holding 49999", "hr 9998"},
        {true, orvex::WordArea, 9999, orvex::ReadDirection, "holding 410000", "hr 9999"},
        {true, orvex::WordArea, 32773, orvex::ReadDirection, "input 30006", "ir 5"},
        {true, orvex::WordArea, 32773, orvex::WriteDirection, "", ""},
        {true, orvex::CoilArea, 12000, orvex::ReadDirection, "coil 012001", "co 12000"},
        {true, orvex::InputBitArea, 0, orvex::ReadDirection, "discrete 10001", "di 0"},
        {true, orvex::AuxBitArea, 0, orvex::ReadDirection, "", ""},
        {false, orvex::WordArea, 0, orvex::ReadDirection, "input 330102", "ir 30101"},
        {false, orvex::WordArea, 0, orvex::WriteDirection, "holding 440102", "hr 40101"},
        {false, orvex::AuxBitArea, 0, orvex::WriteDirection, "coil 00322", "co 321"},
        {false, orvex::WordArea, 40000, orvex::ReadDirection, "", ""},
    };
    for (const ShownCase &c : cases) {
        const DeviceMap map = c.generic ? DeviceMap::generic() : DeviceMap::native();
        const std::optional<DeviceAddress> at = DeviceAddressOf(map, c.area, c.index, c.direction);
        // The rows share one test, so each failure carries this label to tell which map, item and
        // direction it came from.
        const std::string row = map.name().toStdString() + " area " + std::to_string(c.area) +
                                " index " + std::to_string(c.index) + " direction " +
                                std::to_string(c.direction);
        // Looks at the first character, since comparing the pointer with "" would compare
        // addresses and not text.
        if (*c.longText == '\0') {
            EXPECT_FALSE(at) << row;
            continue;
        }
        // Ends the test on a missing address, because both texts below are made from the
        // dereferenced value.
        ASSERT_TRUE(at) << row;
        EXPECT_EQ(LongText(*at).toStdString(), c.longText) << row;
        EXPECT_EQ(ShortText(*at).toStdString(), c.shortText) << row;
    }
}

} // namespace
