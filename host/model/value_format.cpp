#include "model/value_format.h"

#include "model/point_types.h"

#include <QtCore/QStringList>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct TypeName {
    DisplayType type;
    const char *name;
};
constexpr TypeName TypeNames[] = {
    {DisplayType::Bit, "bit"},         {DisplayType::UInt16, "uint16"},
    {DisplayType::Int16, "int16"},     {DisplayType::UInt32, "uint32"},
    {DisplayType::Int32, "int32"},     {DisplayType::Float32, "float32"},
    {DisplayType::UInt64, "uint64"},   {DisplayType::Int64, "int64"},
    {DisplayType::Float64, "float64"}, {DisplayType::String, "string"},
    {DisplayType::Bcd16, "bcd16"},     {DisplayType::Bcd32, "bcd32"},
    {DisplayType::Raw, "raw"},
};

// The old word orders are two of the four 32-bit byte orders.
PointFormat FormatOf(DisplayType type, WordOrder order)
{
    PointFormat f;
    f.type = type;
    if (ValueBytes(type) == 4 && order == WordOrder::LowFirst)
        f.order.swaps = SwapRegisters;
    return f;
}

} // namespace

bool ParseDisplayType(const QString &text, DisplayType *type)
{
    for (const TypeName &row : TypeNames) {
        if (text == QLatin1String(row.name)) {
            *type = row.type;
            return true;
        }
    }
    return false;
}

QString DisplayTypeName(DisplayType type)
{
    for (const TypeName &row : TypeNames) {
        if (row.type == type)
            return QString::fromLatin1(row.name);
    }
    return QString();
}

QString DisplayTypeNames()
{
    QStringList names;
    for (const TypeName &row : TypeNames)
        names.append(QString::fromLatin1(row.name));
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
    if (!std::isfinite(v.number))
        return QJsonValue(v.text);
    return QJsonValue(v.number);
}

bool EncodeValue(DisplayType type, WordOrder order, const QString &text, QByteArray *bytes,
                 QString *error)
{
    return EncodeRawText(FormatOf(type, order), text, bytes, error);
}
