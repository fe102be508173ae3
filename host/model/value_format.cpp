/*
 * Puts the display types and the two word orders in terms of PointFormat and leaves the work on
 * the bytes to DecodeRaw and EncodeRawText. Reading and writing both go through FormatOf, so they
 * agree on the word order. One table of names serves parsing, printing and the list for messages.
 */
#include "model/value_format.h"

#include "model/point_types.h"

#include <QtCore/QStringList>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The names in static storage: a snapshot of a large plant names the type
// of every variable, and each name given out is these very characters, not
// a copy of them.
struct TypeName {
    DisplayType type;
    QStringView name;
};
constexpr TypeName TypeNames[] = {
    {DisplayType::Bit, u"bit"},         {DisplayType::UInt16, u"uint16"},
    {DisplayType::Int16, u"int16"},     {DisplayType::UInt32, u"uint32"},
    {DisplayType::Int32, u"int32"},     {DisplayType::Float32, u"float32"},
    {DisplayType::UInt64, u"uint64"},   {DisplayType::Int64, u"int64"},
    {DisplayType::Float64, u"float64"}, {DisplayType::String, u"string"},
    {DisplayType::Bcd16, u"bcd16"},     {DisplayType::Bcd32, u"bcd32"},
    {DisplayType::Raw, u"raw"},
};

// The old word orders are two of the four 32-bit byte orders.
PointFormat FormatOf(DisplayType type, WordOrder order)
{
    PointFormat f;
    f.type = type;
    // Only four-byte types heed the word order: low-first 0x12345678 has 0x5678 in its first word.
    // For other sizes low-first changes nothing.
    if (ValueBytes(type) == 4 && order == WordOrder::LowFirst)
        f.order.swaps = SwapRegisters;
    return f;
}

} // namespace

bool ParseDisplayType(const QString &text, DisplayType *type)
{
    // The match is exact, case included: "UInt16" is refused, and *type is then left as it was.
    for (const TypeName &row : TypeNames) {
        if (text == row.name) {
            *type = row.type;
            return true;
        }
    }
    return false;
}

QString DisplayTypeName(DisplayType type)
{
    for (const TypeName &row : TypeNames) {
        // fromRawData makes a string that points at the table's characters, which is sound only
        // because they live as long as the program.
        if (row.type == type)
            return QString::fromRawData(row.name.data(), row.name.size());
    }
    // A type without a row gets a null string, so a new DisplayType needs its row in TypeNames.
    return QString();
}

QString DisplayTypeNames()
{
    QStringList names;
    for (const TypeName &row : TypeNames)
        names.append(row.name.toString());
    return names.join(QStringLiteral(", "));
}

bool ParseWordOrder(const QString &text, WordOrder *order)
{
    if (text == QLatin1String("high-first")) {
        *order = WordOrder::HighFirst;
        return true;
    }
    if (text == QLatin1String("low-first")) {
        *order = WordOrder::LowFirst;
        return true;
    }
    return false;
}

int UnitsPerValue(DisplayType type)
{
    // This calls the PointFormat overload, not itself. A string's length is not known from the
    // type alone, hence 0.
    return type == DisplayType::String ? 0 : UnitsPerValue(FormatOf(type, WordOrder::HighFirst));
}

bool IsBitType(DisplayType type)
{
    return type == DisplayType::Bit;
}

double ValueAt(DisplayType type, WordOrder order, const QByteArray &bytes, int index)
{
    return DecodeRaw(FormatOf(type, order), bytes, index).number;
}

QString FormatValue(DisplayType type, WordOrder order, const QByteArray &bytes, int index)
{
    return DecodeRaw(FormatOf(type, order), bytes, index).text;
}

QJsonValue JsonValue(DisplayType type, WordOrder order, const QByteArray &bytes, int index)
{
    const RawValue v = DecodeRaw(FormatOf(type, order), bytes, index);
    // JSON has no NaN or infinity, so such a value goes out as its text.
    if (!std::isfinite(v.number))
        return QJsonValue(v.text);
    return QJsonValue(v.number);
}

bool EncodeValue(DisplayType type, WordOrder order, const QString &text, QByteArray *bytes,
                 QString *error)
{
    return EncodeRawText(FormatOf(type, order), text, bytes, error);
}
