/*
 * Turns register or bit bytes into typed values, and typed values back into bytes. TypeRows gives
 * each type its width, its units and its integer range, and the small queries read it. DecodeRaw
 * takes the value at an index; EncodeRawText and EncodeRawNumber check a text or a number and
 * append its bytes. They append only after their checks have passed, so a false return leaves
 * bytes as they were and fills *error. Strings arrange their characters themselves, while numbers
 * hand their order to ValueBitsAt and AppendValueBits.
 */
#include "model/point_types.h"

#include "model/variables_file.h"

#include <QtCore/QLocale>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int FloatDigits = 7;         // what a 24-bit mantissa carries; for the non-finite ones
constexpr int ShortestFloatChars = 32; // "-1.1754944e-38" and the like, with room

// The double nearest to the shortest decimal that reads back as f: 49.98f is
// 49.97999954223633 as a double, which no one wrote; printed at double
// precision (JSON, CSV, MQTT all do) this one is "49.98" again, and it still
// narrows to the same float.
double ShortestDouble(float f)
{
    if (!std::isfinite(f))
        return double(f);
    char text[ShortestFloatChars];
    // Without a precision, to_chars gives the shortest digits that read back as the same float.
    // Should it fail, plain widening still gives the float's exact value.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, f);
    if (r.ec != std::errc())
        return double(f);
    // QByteArray's reading ignores the locale, as to_chars does.
    return QByteArray(text, int(r.ptr - text)).toDouble();
}

// The type's name with its article, as a sentence says it: "an int16", but
// "a uint16" ("you-int") and "a float32".
QString WithArticle(DisplayType type)
{
    const QString name = DisplayTypeName(type);
    return (name.startsWith(QLatin1Char('i')) ? QStringLiteral("an ") : QStringLiteral("a ")) +
           name;
}
constexpr int BitsPerNibble = 4;
constexpr int DecimalBase = 10;
constexpr int CharsPerRegister = 2;
constexpr quint64 BcdDigitMask = 0xF;
constexpr char Padding[] = {'\0', ' '};
constexpr int FirstPrintable = 0x20;
constexpr int LastPrintable = 0x7E;
constexpr double TwoTo63 = 9223372036854775808.0;
constexpr double TwoTo64 = 18446744073709551616.0;

struct TypeRow {
    DisplayType type;
    int units;      // registers (bits for the bit type) per value; strings by length
    int valueBytes; // bytes the byte order arranges; 0: none
    double low;     // range of the integer types
    double high;
};
// The integer ranges include both ends except for the two 64-bit highs: 2^64 - 1 and 2^63 - 1 have
// no exact double, so the rows hold the power of two and EncodeRawNumber compares with >=. A
// negative low also marks a type as signed. The 0, 0 of floats and strings is no range.
constexpr TypeRow TypeRows[] = {
    {DisplayType::Bit, 1, 0, 0, 1},
    {DisplayType::UInt16, 1, 2, 0, 65535},
    {DisplayType::Int16, 1, 2, -32768, 32767},
    {DisplayType::UInt32, 2, 4, 0, 4294967295.0},
    {DisplayType::Int32, 2, 4, -2147483648.0, 2147483647.0},
    {DisplayType::Float32, 2, 4, 0, 0},
    {DisplayType::UInt64, 4, 8, 0, TwoTo64},
    {DisplayType::Int64, 4, 8, -TwoTo63, TwoTo63},
    {DisplayType::Float64, 4, 8, 0, 0},
    {DisplayType::String, 0, 0, 0, 0},
    {DisplayType::Bcd16, 1, 2, 0, 9999},
    {DisplayType::Bcd32, 2, 4, 0, 99999999},
    {DisplayType::Raw, 1, 2, 0, 65535},
};

// A type without a row gets the bit row, so it reads as 1 unit and no value bytes.
const TypeRow &RowOf(DisplayType type)
{
    for (const TypeRow &row : TypeRows) {
        if (row.type == type)
            return row;
    }
    return TypeRows[0];
}

bool IsBcd(DisplayType type)
{
    return type == DisplayType::Bcd16 || type == DisplayType::Bcd32;
}

// Digits of a BCD field, most significant nibble first; -1 when one is past 9.
qint64 BcdValue(quint64 bits, int digits)
{
    qint64 value = 0;
    // 0x1234 over 4 digits gives 1234, while the A in 0x12A4 makes the whole field invalid.
    for (int d = digits - 1; d >= 0; --d) {
        const quint64 nibble = (bits >> (d * BitsPerNibble)) & BcdDigitMask;
        if (nibble >= quint64(DecimalBase))
            return -1;
        value = value * DecimalBase + qint64(nibble);
    }
    return value;
}

// The reverse of BcdValue: 1234 over 4 digits becomes 0x1234. value must be 0 or more and fit the
// digits, as higher ones are dropped; both callers test the range first.
quint64 BcdBits(qint64 value, int digits)
{
    quint64 bits = 0;
    for (int d = 0; d < digits; ++d) {
        bits |= quint64(value % DecimalBase) << (d * BitsPerNibble);
        value /= DecimalBase;
    }
    return bits;
}

// Upper-case hexadecimal digits of a field of that many bytes, zero-padded.
QString HexDigits(quint64 bits, int bytes)
{
    return QString::number(bits, 16).rightJustified(bytes * 2, QLatin1Char('0')).toUpper();
}

// Rounds up: 5 characters take 3 registers, the last one half used.
int StringRegisters(const PointFormat &f)
{
    return (f.length + CharsPerRegister - 1) / CharsPerRegister;
}

// The characters as sent: padding after the text trimmed, a NUL ends it, and
// a byte that is not printable ASCII shown as \xNN so that it is seen.
QString StringText(const PointFormat &f, const QByteArray &bytes, int index)
{
    const qint64 first = qint64(index) * StringRegisters(f);
    QByteArray chars;
    for (int c = 0; c < f.length; ++c) {
        const qint64 reg = first + c / CharsPerRegister;
        const bool highHalf = (c % CharsPerRegister == 0) != (f.order.swaps & SwapBytes);
        const quint16 word = quint16(ValueBitsAt(bytes, reg, 2, ByteOrder{}));
        const char ch = char(highHalf ? word >> 8 : word & 0xFF);
        if (ch == '\0')
            break;
        chars.append(ch);
    }
    // The loop above stops at a NUL, so spaces are what is left to trim; those at the front or
    // inside stay.
    while (!chars.isEmpty() && (chars.endsWith(Padding[0]) || chars.endsWith(Padding[1])))
        chars.chop(1);
    QString text;
    for (const char ch : chars) {
        const int code = quint8(ch);
        if (code >= FirstPrintable && code <= LastPrintable)
            text.append(QLatin1Char(ch));
        else
            text.append(QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0')));
    }
    return text;
}

bool Refuse(QString *error, DisplayType type, const QString &text, const QString &why = QString())
{
    *error = QStringLiteral("\"%1\" is not %2 value").arg(Quoted(text), WithArticle(type));
    if (!why.isEmpty())
        *error += QStringLiteral(" (%1)").arg(why);
    return false;
}

bool ParseBitText(const QString &text, bool *on)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("on")) {
        *on = true;
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("off")) {
        *on = false;
        return true;
    }
    return false;
}

// Whole-number text, decimal or 0x hexadecimal, exactly: a leading zero is
// not octal. Unsigned texts parse to their 64 bits.
bool ParseWhole(const QString &text, bool isSigned, quint64 *bits)
{
    // ok stays false when neither conversion runs, which is how a minus on an unsigned type is
    // refused. The base is passed outright, so "010" is 10. Overflow past 64 bits fails in the
    // conversion itself, and the 64-bit types rely on that for their range check.
    bool ok = false;
    const QString t = text.trimmed();
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const int base = hex ? 16 : 10;
    const QString digits = hex ? t.mid(2) : t;
    // A plus sign is refused, and so is a minus after 0x. A bare "0x" has no digits left and fails
    // as empty.
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('+')) ||
        (hex && digits.startsWith(QLatin1Char('-'))))
        return false;
    if (isSigned && !hex)
        *bits = quint64(digits.toLongLong(&ok, base));
    else if (!digits.startsWith(QLatin1Char('-')))
        *bits = digits.toULongLong(&ok, base);
    return ok;
}

void AppendNumeric(const PointFormat &f, quint64 bits, QByteArray *bytes)
{
    AppendValueBits(bits, ValueBytes(f.type), f.order, bytes);
}

bool EncodeString(const PointFormat &f, const QString &text, QByteArray *bytes, QString *error)
{
    if (text.size() > f.length)
        return Refuse(error, f.type, text,
                      QStringLiteral("%1 characters, %2 fit").arg(text.size()).arg(f.length));
    // Zero-filled to whole registers, so writing a short text also clears the rest of a longer
    // one, and StringText stops at the first NUL.
    QByteArray chars(StringRegisters(f) * CharsPerRegister, '\0');
    for (int c = 0; c < text.size(); ++c) {
        const ushort code = text.at(c).unicode();
        if (code < FirstPrintable || code > LastPrintable)
            return Refuse(error, f.type, text, QStringLiteral("printable ASCII only"));
        chars[c] = char(code);
    }
    for (int r = 0; r < StringRegisters(f); ++r) {
        const quint8 first = quint8(chars.at(r * 2));
        const quint8 second = quint8(chars.at(r * 2 + 1));
        // "AB" becomes 0x4142, or 0x4241 with SwapBytes. The swap is done here, so AppendValueBits
        // gets the plain order.
        const quint16 word = (f.order.swaps & SwapBytes) ? quint16((second << 8) | first)
                                                         : quint16((first << 8) | second);
        AppendValueBits(word, 2, ByteOrder{}, bytes);
    }
    return true;
}

} // namespace

int ValueBytes(DisplayType type)
{
    return RowOf(type).valueBytes;
}

// Defined by exclusion, so BCD and raw count as integers; a new type that is neither bit, string
// nor float would too.
bool IsIntegerType(DisplayType type)
{
    return type != DisplayType::Bit && type != DisplayType::String && !IsFloatType(type);
}

bool IsFloatType(DisplayType type)
{
    return type == DisplayType::Float32 || type == DisplayType::Float64;
}

// A bit of a register counts 1 unit as well, which is then a register rather than a bit.
int UnitsPerValue(const PointFormat &f)
{
    return f.type == DisplayType::String ? StringRegisters(f) : RowOf(f.type).units;
}

double RawLow(DisplayType type)
{
    return RowOf(type).low;
}

double RawHigh(DisplayType type)
{
    return RowOf(type).high;
}

// The 64-bit ranges are spelled out, because RawHigh would print 18446744073709551616 for uint64.
QString RawRangeText(DisplayType type)
{
    switch (type) {
    case DisplayType::Int64:
        return QStringLiteral("-9223372036854775808..9223372036854775807");
    case DisplayType::UInt64:
        return QStringLiteral("0..18446744073709551615");
    default:
        return QStringLiteral("%1..%2").arg(QString::number(RawLow(type), 'f', 0),
                                            QString::number(RawHigh(type), 'f', 0));
    }
}

// index counts values, not registers: index 3 of a uint32 starts at register 6. Integer types go
// through whole(), which fills the double, the text and the exact integer together; floats,
// strings and invalid BCD skip it, so exactInteger is not set for them.
RawValue DecodeRaw(const PointFormat &f, const QByteArray &bytes, int index)
{
    RawValue v;
    const auto whole = [&v](qint64 n) {
        v.number = double(n);
        v.text = QString::number(n);
        v.exactInteger = true;
        v.integer = n;
    };
    if (f.type == DisplayType::Bit) {
        // A bit of a register is cut out of its word. A bit table has one byte per bit, and an
        // index past the end reads as off.
        const bool on = f.bitOfWord >= 0
                            ? (ValueBitsAt(bytes, index, 2, ByteOrder{}) >> f.bitOfWord) & 1
                            : index < bytes.size() && bytes.at(index) == 1;
        whole(on ? 1 : 0);
        return v;
    }
    if (f.type == DisplayType::String) {
        v.number = std::nan("");
        v.text = StringText(f, bytes, index);
        return v;
    }
    const int width = ValueBytes(f.type);
    const quint64 bits = ValueBitsAt(bytes, qint64(index) * RowOf(f.type).units, width, f.order);
    switch (f.type) {
    case DisplayType::UInt16:
    case DisplayType::UInt32:
        whole(qint64(bits));
        break;
    case DisplayType::Int16:
        whole(qint16(bits));
        break;
    case DisplayType::Int32:
        whole(qint32(bits));
        break;
    case DisplayType::Int64:
        whole(qint64(bits));
        break;
    case DisplayType::UInt64:
        // integer keeps the 64 bits as signed, so 2^64 - 1 is stored there as -1; the number and
        // the text are then set again from the unsigned bits.
        whole(qint64(bits));
        v.number = double(bits);
        v.text = QString::number(bits);
        break;
    case DisplayType::Raw:
        whole(qint64(bits));
        v.text = QStringLiteral("0x") + HexDigits(bits, width);
        break;
    case DisplayType::Bcd16:
    case DisplayType::Bcd32: {
        const qint64 n = BcdValue(bits, width * 2);
        if (n >= 0) {
            whole(n);
        } else {
            v.number = std::nan("");
            v.text = QStringLiteral("invalid BCD 0x") + HexDigits(bits, width);
        }
        break;
    }
    case DisplayType::Float32: {
        float x;
        const quint32 b32 = quint32(bits);
        std::memcpy(&x, &b32, sizeof x);
        // The text is printed from the shortened double, so number and text both say 49.98 for
        // 49.98f.
        v.number = ShortestDouble(x);
        v.text = std::isfinite(x) ? QString::number(v.number, 'g', QLocale::FloatingPointShortest)
                                  : QString::number(double(x), 'g', FloatDigits);
        break;
    }
    case DisplayType::Float64: {
        double x;
        std::memcpy(&x, &bits, sizeof x);
        v.number = x;
        v.text = QString::number(x, 'g', QLocale::FloatingPointShortest);
        break;
    }
    default:
        break;
    }
    return v;
}

bool EncodeRawText(const PointFormat &f, const QString &text, QByteArray *bytes, QString *error)
{
    switch (f.type) {
    case DisplayType::Bit: {
        bool on = false;
        if (!ParseBitText(text, &on))
            return Refuse(error, f.type, text);
        if (f.bitOfWord >= 0)
            AppendValueBits(quint64(on ? 1 : 0) << f.bitOfWord, 2, ByteOrder{}, bytes);
        else
            bytes->append(char(on ? 1 : 0));
        return true;
    }
    case DisplayType::String:
        return EncodeString(f, text, bytes, error);
    case DisplayType::Float32:
    case DisplayType::Float64: {
        bool ok = false;
        const double x = text.trimmed().toDouble(&ok);
        if (!ok)
            return Refuse(error, f.type, text);
        // The parse accepts "inf" and "nan", and EncodeRawNumber turns them down. Refuse then
        // replaces its message with one that quotes the text.
        return EncodeRawNumber(f, x, bytes, error) || Refuse(error, f.type, text);
    }
    default:
        break;
    }
    const bool isSigned = RawLow(f.type) < 0;
    quint64 bits = 0;
    if (!ParseWhole(text, isSigned, &bits))
        return Refuse(error, f.type, text, QStringLiteral("range %1").arg(RawRangeText(f.type)));
    const int width = ValueBytes(f.type);
    // The narrow types need a range test, as ParseWhole checks 64 bits only: "70000" parses but is
    // no uint16. Unsigned values are compared as bits, since n would be negative from 2^63 on. The
    // mask then cuts the sign extension, so -2 as int16 becomes 0xFFFE. For width 8 that shift by
    // 64 would be undefined.
    if (width < 8) {
        const qint64 n = qint64(bits);
        const bool fits = isSigned ? double(n) >= RawLow(f.type) && double(n) <= RawHigh(f.type)
                                   : bits <= quint64(RawHigh(f.type));
        if (!fits)
            return Refuse(error, f.type, text,
                          QStringLiteral("range %1").arg(RawRangeText(f.type)));
        if (IsBcd(f.type))
            bits = BcdBits(n, width * 2);
        else
            bits &= (quint64(1) << (width * 8)) - 1;
    }
    AppendNumeric(f, bits, bytes);
    return true;
}

bool EncodeRawNumber(const PointFormat &f, double raw, QByteArray *bytes, QString *error)
{
    // NaN has to be caught first: the range comparisons below are false for it, so it would pass
    // them.
    if (!std::isfinite(raw)) {
        *error = QStringLiteral("not a finite number");
        return false;
    }
    if (f.type == DisplayType::Float64) {
        quint64 bits;
        std::memcpy(&bits, &raw, sizeof bits);
        AppendNumeric(f, bits, bytes);
        return true;
    }
    if (f.type == DisplayType::Float32) {
        // Narrowing a double past float's range is undefined, so this test must come before the
        // cast.
        if (std::fabs(raw) > double(std::numeric_limits<float>::max())) {
            *error = QStringLiteral("%1 is past float32's largest magnitude")
                         .arg(QString::number(raw, 'g', 17));
            return false;
        }
        const float x = float(raw);
        quint32 bits;
        std::memcpy(&bits, &x, sizeof bits);
        AppendNumeric(f, bits, bytes);
        return true;
    }
    if (!IsIntegerType(f.type)) {
        *error = QStringLiteral("a %1 takes no number").arg(DisplayTypeName(f.type));
        return false;
    }
    // Rounding comes before the range test, and halves go away from zero: for uint16, 65535.4 is
    // taken as 65535 and 65535.5 is refused as 65536.
    const double whole = std::round(raw);
    // The 64-bit highs are 2^63 and 2^64 themselves, the first values past the range.
    const bool high64 = ValueBytes(f.type) == 8;
    if (whole < RawLow(f.type) || (high64 ? whole >= RawHigh(f.type) : whole > RawHigh(f.type))) {
        *error =
            QStringLiteral("raw value %1 is outside %2's range %3")
                .arg(QString::number(whole, 'f', 0), DisplayTypeName(f.type), RawRangeText(f.type));
        return false;
    }
    // A negative double must not be cast straight to an unsigned type, so the signed types go
    // through qint64. uint64 is cast directly, as values from 2^63 on do not fit a qint64.
    quint64 bits = f.type == DisplayType::UInt64 ? quint64(whole) : quint64(qint64(whole));
    const int width = ValueBytes(f.type);
    if (IsBcd(f.type))
        bits = BcdBits(qint64(whole), width * 2);
    else if (width < 8)
        bits &= (quint64(1) << (width * 8)) - 1;
    AppendNumeric(f, bits, bytes);
    return true;
}
