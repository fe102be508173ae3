#include "model/point_fields.h"

#include "model/variables_file.h"

#include <cmath>

namespace {

constexpr int LastBitOfWord = 15;
constexpr int MaxDecimals = 15;

bool Fail(FieldProblem *p, const char *field, const QString &problem)
{
    p->field = field;
    p->problem = problem;
    return false;
}

QJsonValue Field(const QJsonObject &entry, const char *field)
{
    return entry.value(QLatin1String(field));
}

bool Has(const QJsonObject &entry, const char *field)
{
    return entry.contains(QLatin1String(field));
}

// A whole number from low to high.
bool WholeField(const QJsonObject &entry, const char *field, int low, int high, int *out,
                FieldProblem *p)
{
    const QJsonValue v = Field(entry, field);
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || d != std::floor(d) || d < low || d > high)
        return Fail(p, field,
                    QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
    *out = int(d);
    return true;
}

bool ReadTypeField(const QJsonObject &entry, bool wordArea, PointFormat *f, FieldProblem *p)
{
    const bool bitOfWord = Has(entry, "bit_of_word");
    f->type = wordArea && !bitOfWord ? DisplayType::UInt16 : DisplayType::Bit;
    if (Has(entry, "type")) {
        const QString text = Field(entry, "type").toString();
        if (!ParseDisplayType(text, &f->type))
            return Fail(
                p, "type",
                QStringLiteral("\"%1\" is not one of %2").arg(Quoted(text), DisplayTypeNames()));
    }
    if (bitOfWord) {
        if (!wordArea)
            return Fail(p, "bit_of_word",
                        QStringLiteral("is for a bit of a holding or input register; this entry "
                                       "lies in a bit table"));
        if (f->type != DisplayType::Bit)
            return Fail(p, "bit_of_word",
                        QStringLiteral("gives a bit: the type must be bit (or left out)"));
        return WholeField(entry, "bit_of_word", 0, LastBitOfWord, &f->bitOfWord, p);
    }
    if ((f->type == DisplayType::Bit) != !wordArea)
        return Fail(p, "type",
                    wordArea ? QStringLiteral("a word-area variable cannot be of type bit; give "
                                              "\"bit_of_word\" for one bit of a register")
                             : QStringLiteral("a bit-area variable must be of type bit"));
    return true;
}

// Strings order their two characters in a register high-first (AB, the
// first character in the high byte) or low-first (BA).
bool ReadStringOrder(const QString &text, ByteOrder *order)
{
    if (text == QLatin1String("AB") || text == QLatin1String("high-first")) {
        *order = ByteOrder{};
        return true;
    }
    if (text == QLatin1String("BA") || text == QLatin1String("low-first")) {
        *order = ByteOrder{SwapBytes};
        return true;
    }
    return false;
}

bool ReadOrder(const QJsonObject &entry, PointFormat *f, FieldProblem *p)
{
    const bool byteOrder = Has(entry, "byte_order");
    const bool wordOrder = Has(entry, "word_order");
    const QString type = DisplayTypeName(f->type);
    const int width = ValueBytes(f->type);
    if (byteOrder && wordOrder)
        return Fail(p, "word_order",
                    QStringLiteral("is the old name of \"byte_order\": give one of them"));
    if (byteOrder) {
        const QString text = Field(entry, "byte_order").toString();
        if (f->type == DisplayType::String) {
            if (!ReadStringOrder(text, &f->order))
                return Fail(p, "byte_order",
                            QStringLiteral("a string's characters are \"AB\" (high-first) or "
                                           "\"BA\" (low-first) in a register"));
            return true;
        }
        if (width == 0)
            return Fail(p, "byte_order", QStringLiteral("a %1 has no byte order").arg(type));
        if (!ParseByteOrder(text, width, &f->order))
            return Fail(p, "byte_order",
                        QStringLiteral("\"%1\" does not fit a %2: one of %3")
                            .arg(Quoted(text), type, ByteOrderNames(width)));
        return true;
    }
    if (!wordOrder)
        return true;
    // The old field named the two word orders of the 32-bit types and was
    // taken (and meant nothing) on the 16-bit ones; it stays so.
    WordOrder old = WordOrder::HighFirst;
    if (!ParseWordOrder(Field(entry, "word_order").toString(), &old))
        return Fail(p, "word_order", QStringLiteral("must be \"high-first\" or \"low-first\""));
    if (width > 4 || f->type == DisplayType::String)
        return Fail(
            p, "word_order",
            QStringLiteral("names the 32-bit orders only; give a %1 its \"byte_order\" (%2)")
                .arg(type, width > 0 ? ByteOrderNames(width) : QStringLiteral("\"AB\" or \"BA\"")));
    if (width == 4 && old == WordOrder::LowFirst)
        f->order = ByteOrder{SwapRegisters};
    return true;
}

bool ReadLength(const QJsonObject &entry, PointFormat *f, FieldProblem *p)
{
    if (f->type != DisplayType::String) {
        if (Has(entry, "length"))
            return Fail(
                p, "length",
                QStringLiteral("is for strings; this entry is a %1").arg(DisplayTypeName(f->type)));
        return true;
    }
    if (!Has(entry, "length"))
        return Fail(p, "length",
                    QStringLiteral("missing: a string needs its length in characters"));
    return WholeField(entry, "length", 1, MaxStringLength, &f->length, p);
}

bool FiniteNumber(const QJsonObject &entry, const char *field, double *out, FieldProblem *p)
{
    const QJsonValue v = Field(entry, field);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return Fail(p, field, QStringLiteral("must be a number"));
    *out = v.toDouble();
    return true;
}

bool ReadEngineering(const QJsonObject &entry, const PointFormat &f, Engineering *e,
                     FieldProblem *p)
{
    const bool numeric = IsIntegerType(f.type) || IsFloatType(f.type);
    const bool scalable = numeric && f.type != DisplayType::Raw;
    for (const char *field : {"scale", "offset", "decimals"}) {
        if (Has(entry, field) && !scalable)
            return Fail(p, field,
                        QStringLiteral("a %1 is not a number to scale or round")
                            .arg(DisplayTypeName(f.type)));
    }
    if (Has(entry, "scale")) {
        if (!FiniteNumber(entry, "scale", &e->scale, p))
            return false;
        if (e->scale == 0)
            return Fail(p, "scale",
                        QStringLiteral("must not be 0: no write could be converted back"));
    }
    if (Has(entry, "offset") && !FiniteNumber(entry, "offset", &e->offset, p))
        return false;
    if (Has(entry, "decimals") && !WholeField(entry, "decimals", 0, MaxDecimals, &e->decimals, p))
        return false;
    if (Has(entry, "unit")) {
        const QJsonValue unit = Field(entry, "unit");
        if (!unit.isString() || unit.toString().size() > MaxUnitLength)
            return Fail(
                p, "unit",
                QStringLiteral("must be a text of at most %1 characters").arg(MaxUnitLength));
        e->unit = unit.toString();
    }
    return true;
}

} // namespace

bool ReadPointFields(const QJsonObject &entry, bool wordArea, PointFormat *format,
                     Engineering *engineering, FieldProblem *problem)
{
    for (const char *field : {"type", "byte_order", "word_order"}) {
        if (Has(entry, field) && !Field(entry, field).isString())
            return Fail(problem, field, QStringLiteral("must be a text"));
    }
    return ReadTypeField(entry, wordArea, format, problem) && ReadOrder(entry, format, problem) &&
           ReadLength(entry, format, problem) &&
           ReadEngineering(entry, *format, engineering, problem);
}
