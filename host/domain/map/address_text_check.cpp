/*
 * Turns a driver address text into the index it names, or refuses it with a message naming the
 * field at fault. CheckAddressText tests the area first, hands the text to the bit or word reader
 * that suits it, and then tests that the whole run of units fits. The first check that fails
 * decides the message, and the index counts only when every check has passed.
 */
#include "domain/map/address_text_check.h"

#include "domain/map/driver_areas.h"
#include "domain/map/quoted_text.h"

namespace {

// More digits than this name nothing inside any area; stopping here keeps
// the number within 64 bits.
constexpr int MaxNumberDigits = 12;

// Returns false so that a check can set the message and leave in one statement. It writes through
// error unconditionally, so error must not be null.
bool Refuse(const char *field, const QString &problem, QString *error)
{
    *error = FieldError(field, problem);
    return false;
}

// The value of a run of digits; one past any area's end when it has more
// digits than any index needs.
qint64 NumberOf(const QString &digits)
{
    if (digits.size() > MaxNumberDigits)
        return qint64(1) << 62; // even, so only "past the area" is said of it
    qint64 value = 0;
    for (const QChar c : digits)
        value = value * 10 + c.digitValue();
    return value;
}

bool WordIndex(const QString &text, qint64 *index, QString *error)
{
    if (!AllDigits(text))
        return Refuse(
            "address",
            QStringLiteral("%1 is not a decimal number (digits 0-9 only)").arg(Quote(text)), error);
    const qint64 number = NumberOf(text);
    if (number % orvex::WordAddressTextStep != 0)
        return Refuse(
            "address",
            QStringLiteral("%1 is odd; a word address text is even (text 2n names word n)")
                .arg(Quote(text)),
            error);
    *index = number / orvex::WordAddressTextStep;
    // The index is already stored when this refuses, so it holds good only after a true result.
    // "131070" gives 65535, the last word; "131072" gives 65536 and is refused.
    if (*index >= WordAreaWordCount)
        return Refuse("address",
                      QStringLiteral("%1 names a word past the last word %2 of the area")
                          .arg(Quote(text))
                          .arg(WordAreaWordCount - 1),
                      error);
    return true;
}

// Bits are numbered straight through the area: "2.5" gives 2 * 8 + 5 = 21.
bool BitIndex(const QString &text, qint64 *index, QString *error)
{
    // Made only when refused: most texts are good.
    const auto badForm = [&] {
        return Refuse("address",
                      QStringLiteral("%1 is not byte.bit (decimal digits, one '.', bit 0-7)")
                          .arg(Quote(text)),
                      error);
    };
    if (text.count(QLatin1Char('.')) != 1)
        return badForm();
    const int dot = int(text.indexOf(QLatin1Char('.')));
    const QString byteText = text.left(dot);
    const QString bitText = text.mid(dot + 1);
    // The bit is exactly one digit, so "2.05" is refused here, while "2.8" gets through and fails
    // the range test below.
    if (!AllDigits(byteText) || !AllDigits(bitText) || bitText.size() != 1)
        return badForm();
    const qint64 byte = NumberOf(byteText);
    const qint64 bit = NumberOf(bitText);
    if (bit >= orvex::BitsPerByte)
        return badForm();
    if (byte >= BitAreaByteCount)
        return Refuse("address",
                      QStringLiteral("%1 names a byte past the last byte %2 of the area")
                          .arg(Quote(text))
                          .arg(BitAreaByteCount - 1),
                      error);
    *index = byte * orvex::BitsPerByte + bit;
    return true;
}

} // namespace

std::optional<qint32> CheckAddressText(qint32 area, const QString &text, qint64 units,
                                       QString *error)
{
    if (!IsArea(area)) {
        Refuse("area", QStringLiteral("%1 is not an area (0, 1, 2 bits; 3 words)").arg(area),
               error);
        return std::nullopt;
    }
    qint64 index = 0;
    if (!(orvex::IsBitArea(area) ? BitIndex(text, &index, error) : WordIndex(text, &index, error)))
        return std::nullopt;
    if (units < 1) {
        Refuse("count", QStringLiteral("%1 %2 is no range").arg(units).arg(UnitName(area, units)),
               error);
        return std::nullopt;
    }
    // The sum is one past the last unit used, so it may equal the area size: 5 units from index 10
    // use 10 to 14 and need a size of at least 15.
    if (index + units > AreaSize(area)) {
        Refuse("count",
               QStringLiteral("%1 %2 from %3 %4 pass the last %3 %5 of the area")
                   .arg(units)
                   .arg(UnitName(area, units), UnitName(area), QString::number(index))
                   .arg(AreaSize(area) - 1),
               error);
        return std::nullopt;
    }
    return qint32(index);
}
