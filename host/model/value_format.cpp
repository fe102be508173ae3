#include "model/value_format.h"

#include "model/variables_file.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int BytesPerWord = 2;
constexpr int FloatDigits = 7; // what a 24-bit mantissa carries

struct TypeRow {
    DisplayType type;
    const char *name;
    int units;  // words (bits for the bit type) per value
    qint64 low; // range of the integer types
    qint64 high;
};
constexpr TypeRow TypeRows[] = {
    {DisplayType::Bit, "bit", 1, 0, 1},
    {DisplayType::UInt16, "uint16", 1, 0, std::numeric_limits<quint16>::max()},
    {DisplayType::Int16, "int16", 1, std::numeric_limits<qint16>::min(),
     std::numeric_limits<qint16>::max()},
    {DisplayType::UInt32, "uint32", 2, 0, std::numeric_limits<quint32>::max()},
    {DisplayType::Int32, "int32", 2, std::numeric_limits<qint32>::min(),
     std::numeric_limits<qint32>::max()},
    {DisplayType::Float32, "float32", 2, 0, 0},
};

const TypeRow &RowOf(DisplayType type)
{
    for (const TypeRow &row : TypeRows) {
        if (row.type == type)
            return row;
    }
    return TypeRows[0];
}

// Word w (counted from 0) of the buffer; 0 where the buffer is too short.
quint16 WordAt(const QByteArray &bytes, qint64 w)
{
    const qint64 low = w * BytesPerWord;
    if (low < 0 || low + 1 >= bytes.size())
        return 0;
    // at() with an int index: the bounds are checked above, and both Qt 5
    // and Qt 6 take it (Qt 5's operator[] is ambiguous with a 64-bit index).
    const int at = int(low);
    return quint16(quint8(bytes.at(at)) | (quint8(bytes.at(at + 1)) << 8));
}

quint32 Raw32At(WordOrder order, const QByteArray &bytes, int index)
{
    const quint16 first = WordAt(bytes, qint64(index) * 2);
    const quint16 second = WordAt(bytes, qint64(index) * 2 + 1);
    return order == WordOrder::HighFirst ? (quint32(first) << 16) | second
                                         : (quint32(second) << 16) | first;
}

float FloatFromBits(quint32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

quint32 BitsFromFloat(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void AppendWord(QByteArray *bytes, quint16 word)
{
    bytes->append(char(word & 0xFF)); // low byte first, as the driver wants it
    bytes->append(char(word >> 8));
}

void Append32(QByteArray *bytes, WordOrder order, quint32 raw)
{
    const quint16 high = quint16(raw >> 16);
    const quint16 low = quint16(raw & 0xFFFF);
    AppendWord(bytes, order == WordOrder::HighFirst ? high : low);
    AppendWord(bytes, order == WordOrder::HighFirst ? low : high);
}

bool ParseBit(const QString &text, bool *on)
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

// Integer text (decimal, or hexadecimal after 0x) within [low, high]. A
// leading zero means nothing: 010 is ten, not eight.
bool ParseInteger(const QString &text, qint64 low, qint64 high, qint64 *value)
{
    bool ok = false;
    const QString t = text.trimmed();
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const qint64 v = hex ? t.mid(2).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

bool Refuse(QString *error, DisplayType type, const QString &text)
{
    *error = QStringLiteral("\"%1\" is not a %2 value").arg(Quoted(text), DisplayTypeName(type));
    return false;
}

} // namespace

bool ParseDisplayType(const QString &text, DisplayType *type)
{
    for (const TypeRow &row : TypeRows) {
        if (text == QLatin1String(row.name)) {
            *type = row.type;
            return true;
        }
    }
    return false;
}

QString DisplayTypeName(DisplayType type)
{
    return QString::fromLatin1(RowOf(type).name);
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
    return RowOf(type).units;
}

bool IsBitType(DisplayType type)
{
    return type == DisplayType::Bit;
}

double ValueAt(DisplayType type, WordOrder order, const QByteArray &bytes, int index)
{
    switch (type) {
    case DisplayType::Bit:
        return index < bytes.size() && bytes[index] == 1 ? 1 : 0;
    case DisplayType::UInt16:
        return WordAt(bytes, index);
    case DisplayType::Int16:
        return qint16(WordAt(bytes, index));
    case DisplayType::UInt32:
        return Raw32At(order, bytes, index);
    case DisplayType::Int32:
        return qint32(Raw32At(order, bytes, index));
    case DisplayType::Float32:
        return FloatFromBits(Raw32At(order, bytes, index));
    }
    return 0;
}

QString FormatValue(DisplayType type, WordOrder order, const QByteArray &bytes, int index)
{
    const double v = ValueAt(type, order, bytes, index);
    if (type == DisplayType::Float32)
        return QString::number(v, 'g', FloatDigits);
    return QString::number(qint64(v));
}

QJsonValue JsonValue(DisplayType type, WordOrder order, const QByteArray &bytes, int index)
{
    const double v = ValueAt(type, order, bytes, index);
    if (!std::isfinite(v))
        return QJsonValue(FormatValue(type, order, bytes, index));
    return QJsonValue(v);
}

bool EncodeValue(DisplayType type, WordOrder order, const QString &text, QByteArray *bytes,
                 QString *error)
{
    qint64 v = 0;
    switch (type) {
    case DisplayType::Bit: {
        bool on = false;
        if (!ParseBit(text, &on))
            return Refuse(error, type, text);
        bytes->append(char(on ? 1 : 0));
        return true;
    }
    case DisplayType::UInt16:
    case DisplayType::Int16:
    case DisplayType::UInt32:
    case DisplayType::Int32:
        if (!ParseInteger(text, RowOf(type).low, RowOf(type).high, &v))
            return Refuse(error, type, text);
        if (UnitsPerValue(type) == 1)
            AppendWord(bytes, quint16(v & 0xFFFF));
        else
            Append32(bytes, order, quint32(v & 0xFFFFFFFF));
        return true;
    case DisplayType::Float32: {
        bool ok = false;
        const float f = text.trimmed().toFloat(&ok);
        if (!ok)
            return Refuse(error, type, text);
        // NaN and the infinities are no measure a PLC can act on; a value
        // too large for float32 is refused the same way by toFloat.
        if (!std::isfinite(f)) {
            *error = QStringLiteral("\"%1\" is not a finite number").arg(Quoted(text));
            return false;
        }
        Append32(bytes, order, BitsFromFloat(f));
        return true;
    }
    }
    return Refuse(error, type, text);
}
