/*
 * Reads the fields that give an entry its meaning into a PointFormat and an Engineering, or names
 * the first field found not to fit. ReadPointFields runs the steps in a fixed order and stops at
 * the first failure. The type comes first because order, length and scaling are all checked
 * against it. Absent fields leave the caller's values untouched, apart from the type, which gets a
 * default, and a string's length, which must be given. After a false return the outputs may be
 * partly written.
 */
#include "model/point_fields.h"

#include "model/variables_file.h"

#include <cmath>

namespace {

constexpr int LastBitOfWord = 15;
constexpr int MaxDecimals = 15;

using F = EntryField;

// Returns false so that a check can end with it directly. p->field keeps the pointer from
// EntryFieldName, not a copy, so that name has to outlive the problem.
bool Fail(FieldProblem *p, EntryField field, const QString &problem)
{
    p->field = EntryFieldName(field);
    p->problem = problem;
    return false;
}

// A whole number from low to high.
bool WholeField(const EntryFields &entry, EntryField field, int low, int high, int *out,
                FieldProblem *p)
{
    const QJsonValue &v = entry.value(field);
    const double d = v.toDouble(std::nan(""));
    // The NaN default covers a value that is no number, and 2.5 fails the floor test. The range is
    // tested before int(d), so the cast cannot overflow.
    if (!v.isDouble() || d != std::floor(d) || d < low || d > high)
        return Fail(p, field,
                    QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
    *out = int(d);
    return true;
}

bool ReadTypeField(const EntryFields &entry, bool wordArea, PointFormat *f, FieldProblem *p)
{
    const bool bitOfWord = entry.has(F::BitOfWord);
    // With no "type", a word-area entry is a uint16 and a bit-area one a bit; "bit_of_word" turns
    // the word-area default into a bit. A given type then overwrites this.
    f->type = wordArea && !bitOfWord ? DisplayType::UInt16 : DisplayType::Bit;
    if (entry.has(F::Type)) {
        const QString text = entry.value(F::Type).toString();
        if (!ParseDisplayType(text, &f->type))
            return Fail(
                p, F::Type,
                QStringLiteral("\"%1\" is not one of %2").arg(Quoted(text), DisplayTypeNames()));
    }
    if (bitOfWord) {
        if (!wordArea)
            return Fail(p, F::BitOfWord,
                        QStringLiteral("is for a bit of a holding or input register; this entry "
                                       "lies in a bit table"));
        if (f->type != DisplayType::Bit)
            return Fail(p, F::BitOfWord,
                        QStringLiteral("gives a bit: the type must be bit (or left out)"));
        return WholeField(entry, F::BitOfWord, 0, LastBitOfWord, &f->bitOfWord, p);
    }
    // Only entries without "bit_of_word" get here. The test holds when type and table disagree: a
    // bit in a word area, or anything but a bit in a bit table.
    if ((f->type == DisplayType::Bit) != !wordArea)
        return Fail(p, F::Type,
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

// Relies on the type that ReadTypeField has set, since the valid forms of an order depend on the
// value's width. With neither field given, f->order stays as the caller had it.
bool ReadOrder(const EntryFields &entry, PointFormat *f, FieldProblem *p)
{
    const bool byteOrder = entry.has(F::ByteOrder);
    const bool wordOrder = entry.has(F::WordOrder);
    const int width = ValueBytes(f->type);
    if (byteOrder && wordOrder)
        return Fail(p, F::WordOrder,
                    QStringLiteral("is the old name of \"byte_order\": give one of them"));
    if (byteOrder) {
        const QString text = entry.value(F::ByteOrder).toString();
        // Strings come before the width test: their type has 0 value bytes, so they would be
        // refused there as having no byte order.
        if (f->type == DisplayType::String) {
            if (!ReadStringOrder(text, &f->order))
                return Fail(p, F::ByteOrder,
                            QStringLiteral("a string's characters are \"AB\" (high-first) or "
                                           "\"BA\" (low-first) in a register"));
            return true;
        }
        if (width == 0)
            return Fail(p, F::ByteOrder,
                        QStringLiteral("a %1 has no byte order").arg(DisplayTypeName(f->type)));
        if (!ParseByteOrder(text, width, &f->order))
            return Fail(p, F::ByteOrder,
                        QStringLiteral("\"%1\" does not fit a %2: one of %3")
                            .arg(Quoted(text), DisplayTypeName(f->type), ByteOrderNames(width)));
        return true;
    }
    if (!wordOrder)
        return true;
    // The old field named the two word orders of the 32-bit types and was
    // taken (and meant nothing) on the 16-bit ones; it stays so.
    WordOrder old = WordOrder::HighFirst;
    // The text is checked before the width, so a misspelt word order is reported on a 16-bit type
    // too, where a good one has no effect.
    if (!ParseWordOrder(entry.value(F::WordOrder).toString(), &old))
        return Fail(p, F::WordOrder, QStringLiteral("must be \"high-first\" or \"low-first\""));
    if (width > 4 || f->type == DisplayType::String)
        return Fail(
            p, F::WordOrder,
            QStringLiteral("names the 32-bit orders only; give a %1 its \"byte_order\" (%2)")
                .arg(DisplayTypeName(f->type),
                     width > 0 ? ByteOrderNames(width) : QStringLiteral("\"AB\" or \"BA\"")));
    // High-first leaves the order alone; low-first on 4 bytes swaps the two registers.
    if (width == 4 && old == WordOrder::LowFirst)
        f->order = ByteOrder{SwapRegisters};
    return true;
}

bool ReadLength(const EntryFields &entry, PointFormat *f, FieldProblem *p)
{
    if (f->type != DisplayType::String) {
        if (entry.has(F::Length))
            return Fail(
                p, F::Length,
                QStringLiteral("is for strings; this entry is a %1").arg(DisplayTypeName(f->type)));
        return true;
    }
    if (!entry.has(F::Length))
        return Fail(p, F::Length,
                    QStringLiteral("missing: a string needs its length in characters"));
    return WholeField(entry, F::Length, 1, MaxStringLength, &f->length, p);
}

bool FiniteNumber(const EntryFields &entry, EntryField field, double *out, FieldProblem *p)
{
    const QJsonValue &v = entry.value(field);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return Fail(p, field, QStringLiteral("must be a number"));
    *out = v.toDouble();
    return true;
}

bool ReadEngineering(const EntryFields &entry, const PointFormat &f, Engineering *e,
                     FieldProblem *p)
{
    const bool numeric = IsIntegerType(f.type) || IsFloatType(f.type);
    // Raw counts as an integer type, so it has to be excluded by itself. BCD and the floats stay
    // scalable.
    const bool scalable = numeric && f.type != DisplayType::Raw;
    for (const EntryField field : {F::Scale, F::Offset, F::Decimals}) {
        if (entry.has(field) && !scalable)
            return Fail(p, field,
                        QStringLiteral("a %1 is not a number to scale or round")
                            .arg(DisplayTypeName(f.type)));
    }
    if (entry.has(F::Scale)) {
        if (!FiniteNumber(entry, F::Scale, &e->scale, p))
            return false;
        if (e->scale == 0)
            return Fail(p, F::Scale,
                        QStringLiteral("must not be 0: no write could be converted back"));
    }
    if (entry.has(F::Offset) && !FiniteNumber(entry, F::Offset, &e->offset, p))
        return false;
    if (entry.has(F::Decimals) && !WholeField(entry, F::Decimals, 0, MaxDecimals, &e->decimals, p))
        return false;
    // A unit is allowed on every type, bits and strings included, so it stays outside the scalable
    // test. An empty text passes, and the limit counts UTF-16 units.
    if (entry.has(F::Unit)) {
        const QJsonValue unit = entry.value(F::Unit);
        if (!unit.isString() || unit.toString().size() > MaxUnitLength)
            return Fail(
                p, F::Unit,
                QStringLiteral("must be a text of at most %1 characters").arg(MaxUnitLength));
        e->unit = unit.toString();
    }
    return true;
}

} // namespace

bool ReadPointFields(const EntryFields &entry, bool wordArea, PointFormat *format,
                     Engineering *engineering, FieldProblem *problem)
{
    // The later steps call toString(), which gives an empty text for a number or true. Testing the
    // kind first makes "type": 5 fail as not being a text instead of as an unknown type name.
    // "unit" has its own test in ReadEngineering.
    for (const EntryField field : {F::Type, F::ByteOrder, F::WordOrder}) {
        if (entry.has(field) && !entry.value(field).isString())
            return Fail(problem, field, QStringLiteral("must be a text"));
    }
    return ReadTypeField(entry, wordArea, format, problem) && ReadOrder(entry, format, problem) &&
           ReadLength(entry, format, problem) &&
           ReadEngineering(entry, *format, engineering, problem);
}
