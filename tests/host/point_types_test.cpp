// The point types and engineering values: text to the driver's value bytes
// (two per register, low byte first) and back, in every byte order. Orders
// are checked against bytes laid out from their names' letters, a derivation
// of its own beside the code's position masks; the other rows were worked out
// by hand from IEEE 754, two's complement, BCD and ASCII.
#include "model/engineering_value.h"
#include "model/point_types.h"

#include <QtCore/QByteArray>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A null order leaves PointFormat's own default in place, and a bit of -1 means the point is not a
// bit of a register. An unknown order name fails the test but still returns the format, because
// ADD_FAILURE does not stop the caller.
PointFormat Format(DisplayType type, const char *order = nullptr, int length = 0, int bit = -1)
{
    PointFormat f;
    f.type = type;
    f.length = length;
    f.bitOfWord = bit;
    // A string's order only says which character of a register comes first, so its name has two
    // letters whatever the string's length. Other types take an order as wide as their value.
    const int width = type == DisplayType::String ? 2 : ValueBytes(type);
    if (order && !ParseByteOrder(QLatin1String(order), width, &f.order))
        ADD_FAILURE() << "no order " << order;
    return f;
}

// The driver's bytes of a big-endian value sent in the named order: the
// letter at each wire position picks the value's byte, and each register's
// two bytes then go low byte first.
QByteArray DriverBytesOf(const QByteArray &bigEndian, const QString &order)
{
    // For 12345678 in order CDAB the letters pick 56 78 12 34 for the wire, and the swap within
    // each register gives 78 56 34 12. The order may not name a letter past the value's last byte,
    // since at() must stay in range.
    QByteArray wire;
    for (const QChar letter : order)
        wire.append(bigEndian.at(letter.toLatin1() - 'A'));
    QByteArray driver;
    // Bytes are taken in pairs, so an odd last one would be dropped; the values passed in fill
    // whole registers.
    for (int i = 0; i + 1 < wire.size(); i += 2) {
        driver.append(wire.at(i + 1));
        driver.append(wire.at(i));
    }
    return driver;
}

// The text is both what is encoded and what decoding must print, so a new row has to spell its
// value exactly as DecodeRaw does.
struct OrderRow {
    DisplayType type;
    const char *text;
    const char *bigEndian; // hex, most significant byte first
};

// Rows whose bytes all differ, such as 12345678, expose any misplaced byte; FFFF0000 shows only
// swapped registers, and all FF shows no order at all. Those rows are here for sign and range.
// Worked once: -2.25 is -1.125 * 2^1, so sign 1, exponent 128 and fraction 001 give C0100000.
const OrderRow OrderRows[] = {
    {DisplayType::UInt16, "4660", "1234"},
    {DisplayType::Int16, "-2", "FFFE"},
    {DisplayType::UInt32, "305419896", "12345678"},
    {DisplayType::Int32, "-65536", "FFFF0000"},
    {DisplayType::Float32, "1.5", "3FC00000"},
    {DisplayType::Float32, "-2.25", "C0100000"},
    {DisplayType::Bcd32, "12345678", "12345678"},
    {DisplayType::UInt64, "72623859790382856", "0102030405060708"},
    {DisplayType::UInt64, "18446744073709551615", "FFFFFFFFFFFFFFFF"},
    {DisplayType::Int64, "-9223372036854775808", "8000000000000000"},
    {DisplayType::Int64, "9007199254740993", "0020000000000001"}, // 2^53 + 1: past a double
    {DisplayType::Float64, "1.5", "3FF8000000000000"},
    {DisplayType::Float64, "-1234.5678", "C0934A456D5CFAAD"},
};

TEST(PointTypes, EveryByteOrderOfEveryWidthReadsAndWritesItsLayout)
{
    int orders = 0;
    for (const OrderRow &r : OrderRows) {
        const QByteArray value = QByteArray::fromHex(r.bigEndian);
        for (const ByteOrder order : ByteOrdersOf(ValueBytes(r.type))) {
            const QString name = ByteOrderName(order, ValueBytes(r.type));
            PointFormat f = Format(r.type);
            f.order = order;
            // The expected bytes come from the order's printed name while the code under test gets
            // the order itself, so a name that disagrees with its layout fails here too.
            const QByteArray expected = DriverBytesOf(value, name);
            QByteArray bytes;
            QString error;
            ASSERT_TRUE(EncodeRawText(f, QLatin1String(r.text), &bytes, &error))
                << r.text << " " << qPrintable(name) << ": " << qPrintable(error);
            EXPECT_EQ(bytes.toHex(), expected.toHex()) << r.text << " " << qPrintable(name);
            EXPECT_EQ(DecodeRaw(f, expected, 0).text, QLatin1String(r.text)) << qPrintable(name);
            ++orders;
        }
    }
    // The eight names are the combinations of three independent swaps: bytes in a register,
    // registers in a half, and the two halves. Four bytes have only the first two swaps, hence
    // four names. The sequence is checked as well as the set.
    EXPECT_EQ(ByteOrderNames(8), QStringLiteral("ABCDEFGH, BADCFEHG, CDABGHEF, DCBAHGFE, "
                                                "EFGHABCD, FEHGBADC, GHEFCDAB, HGFEDCBA"));
    EXPECT_EQ(ByteOrderNames(4), QStringLiteral("ABCD, BADC, CDAB, DCBA"));
}

// Written and shown text are kept apart because reading back gives one fixed spelling: "on"
// returns as "1" and "258" as "0x0102". The hex must be in capitals to match the comparison.
struct Row {
    PointFormat format;
    const char *text;  // written
    const char *bytes; // hex, as the driver takes and gives them
    const char *shown; // read back
};

TEST(PointTypes, StringsBcdRawAndBitsOfRegisters)
{
    // In order AB, HELLO fills three registers as HE, LL and O plus a zero, each low byte first:
    // 45 48, 4C 4C, 00 4F. Bit 3 of a register is 0x0008, so 08 00, and bit 15 is 0x8000, so 00
    // 80; a bit outside a register takes a single byte.
    const Row rows[] = {
        {Format(DisplayType::String, "AB", 5), "HELLO", "45484C4C004F", "HELLO"},
        {Format(DisplayType::String, "BA", 5), "HELLO", "48454C4C4F00", "HELLO"},
        {Format(DisplayType::String, "AB", 6), "AB",
         "42410000"
         "0000",
         "AB"},
        {Format(DisplayType::Bcd16), "1234", "3412", "1234"},
        {Format(DisplayType::Bcd16), "9999", "9999", "9999"},
        {Format(DisplayType::Raw), "0x00FF", "FF00", "0x00FF"},
        {Format(DisplayType::Raw), "258", "0201", "0x0102"},
        {Format(DisplayType::Bit, nullptr, 0, 3), "1", "0800", "1"},
        {Format(DisplayType::Bit, nullptr, 0, 15), "on", "0080", "1"},
        {Format(DisplayType::Bit), "true", "01", "1"},
    };
    for (const Row &r : rows) {
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(EncodeRawText(r.format, QLatin1String(r.text), &bytes, &error))
            << r.text << ": " << qPrintable(error);
        EXPECT_EQ(bytes.toHex().toUpper(), QByteArray(r.bytes)) << r.text;
        // Decoding starts from the row's bytes, not from the encoder's output, so two matching
        // mistakes cannot cancel out.
        EXPECT_EQ(DecodeRaw(r.format, QByteArray::fromHex(r.bytes), 0).text, QLatin1String(r.shown))
            << r.bytes;
    }
    // What a device sends that no write would: padding with spaces, a byte
    // past ASCII, a nibble past 9.
    EXPECT_EQ(
        DecodeRaw(Format(DisplayType::String, "AB", 4), QByteArray::fromHex("20582020"), 0).text,
        QStringLiteral("X"));
    EXPECT_EQ(DecodeRaw(Format(DisplayType::String, "AB", 2), QByteArray::fromHex("FF41"), 0).text,
              QStringLiteral("A\\xff"));
    const RawValue bad = DecodeRaw(Format(DisplayType::Bcd16), QByteArray::fromHex("A412"), 0);
    // NaN equals nothing, itself included, so it needs isnan. The text keeps the register as
    // 0x12A4, which lets a reader see the bad nibble A.
    EXPECT_TRUE(std::isnan(bad.number));
    EXPECT_EQ(bad.text, QStringLiteral("invalid BCD 0x12A4"));
}

TEST(PointTypes, RefusesWhatTheRawTypeCannotHold)
{
    // Most numbers sit just past a limit, such as 2^64 for uint64. The accented word has room to
    // spare in 8 characters, so only its last letter can be the cause of the refusal.
    const struct {
        PointFormat format;
        const char *text;
        const char *reason;
    } rows[] = {
        {Format(DisplayType::UInt16), "65536", "range 0..65535"},
        {Format(DisplayType::Int16), "-32769", "range -32768..32767"},
        {Format(DisplayType::UInt64), "18446744073709551616", "range 0..18446744073709551615"},
        {Format(DisplayType::UInt64), "-1", "range 0.."},
        {Format(DisplayType::Int64), "9223372036854775808", "range -9223372036854775808.."},
        {Format(DisplayType::Bcd16), "10000", "range 0..9999"},
        {Format(DisplayType::Float32), "1e39", "not a float32 value"},
        {Format(DisplayType::String, "AB", 3), "HELLO", "5 characters, 3 fit"},
        {Format(DisplayType::String, "AB", 8), "caf\u00e9", "printable ASCII only"},
        {Format(DisplayType::Raw), "0x10000", "range 0..65535"},
    };
    for (const auto &r : rows) {
        QByteArray bytes;
        QString error;
        // The text is read as UTF-8 because Latin-1 would turn the accented letter's two bytes
        // into two characters.
        EXPECT_FALSE(EncodeRawText(r.format, QString::fromUtf8(r.text), &bytes, &error)) << r.text;
        // Matching the reason keeps a row from passing when it is refused for some other cause.
        EXPECT_TRUE(error.contains(QLatin1String(r.reason))) << qPrintable(error);
    }
}

TEST(EngineeringValue, ScalesRoundsAndConvertsWritesBackToTheNearestRaw)
{
    Engineering tenths;
    tenths.scale = 0.1;
    tenths.decimals = 1;
    tenths.unit = QStringLiteral("degC");
    // Reading is raw * scale + offset, so writing 0 needs (0 + 273.15) / 0.01 = 27315, or 0x6AB3,
    // sent as B3 6A.
    Engineering kelvin;
    kelvin.scale = 0.01;
    kelvin.offset = -273.15;
    kelvin.decimals = 2;
    const struct {
        PointFormat format;
        Engineering engineering;
        const char *written;
        const char *bytes;
        const char *shown;
    } rows[] = {
        {Format(DisplayType::Int16), tenths, "-12.3", "85FF", "-12.3"},           // raw -123
        {Format(DisplayType::Int16), tenths, "12.34", "7B00", "12.3"},            // nearest raw 123
        {Format(DisplayType::UInt16), kelvin, "0", "B36A", "0.00"},               // raw 27315
        {Format(DisplayType::Float32, "CDAB"), tenths, "2.5", "0000C841", "2.5"}, // raw 25.0
    };
    for (const auto &r : rows) {
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(WritePoint(r.format, r.engineering, QLatin1String(r.written), &bytes, &error))
            << r.written << ": " << qPrintable(error);
        EXPECT_EQ(bytes.toHex().toUpper(), QByteArray(r.bytes)) << r.written;
        const PointValue v = ReadPoint(r.format, r.engineering, QByteArray::fromHex(r.bytes), 0);
        EXPECT_EQ(v.text, QLatin1String(r.shown)) << r.bytes;
        EXPECT_FALSE(v.exactInteger) << "a scaled value is no raw integer";
    }
    QByteArray bytes;
    QString error;
    // 5000 / 0.1 is raw 50000, past int16. The message must give the limits in both raw and
    // engineering terms, the latter being -32768 and 32767 times 0.1.
    EXPECT_FALSE(
        WritePoint(Format(DisplayType::Int16), tenths, QStringLiteral("5000"), &bytes, &error));
    EXPECT_TRUE(error.contains(QLatin1String("raw value 50000 is outside int16's range "
                                             "-32768..32767")))
        << qPrintable(error);
    EXPECT_TRUE(error.contains(QLatin1String("-3276.8..3276.7 degC"))) << qPrintable(error);
    EXPECT_TRUE(bytes.isEmpty()) << "nothing is appended for a refused value";
    // Without scaling a 64-bit integer keeps every digit.
    const PointValue exact = ReadPoint(
        Format(DisplayType::Int64), Engineering{},
        DriverBytesOf(QByteArray::fromHex("0020000000000001"), QStringLiteral("ABCDEFGH")), 0);
    // The value is 2^53 + 1, which a double would round to 9007199254740992, so the integer field
    // has to carry it.
    EXPECT_TRUE(exact.exactInteger);
    EXPECT_EQ(exact.integer, Q_INT64_C(9007199254740993));
}

} // namespace
