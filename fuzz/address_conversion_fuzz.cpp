// Address texts from the host, through the one address conversion.
//
// Any text and any area type must convert without a fault. Beyond that the
// target checks the conversion's rules on every text made only of digits,
// point, signs, blanks and a letter, against a reading of its own: a decimal
// number may have blanks around it and one leading sign, and any other text,
// or a number outside 32 bits, counts as 0; the bit areas want "byte.bit"
// and give byte * 8 + bit in 32-bit two's complement (no point gives -1);
// every other area type gives the number / 2, rounded toward zero.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "vars/address_conversion.h"

#include <optional>

namespace {

constexpr qint32 NoPoint = -1;

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only texts over these characters are judged by the reading below.
bool Judgeable(const QString &text)
{
    for (QChar c : text) {
        if (!IsBlank(c) && !c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('+') &&
            c != QLatin1Char('-') && c != QLatin1Char('x'))
            return false;
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

// The decimal reading: blanks, an optional sign, at least one digit, blanks.
qint32 Decimal(const QString &text)
{
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && IsBlank(text[i]))
        ++i;
    while (end > i && IsBlank(text[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == end)
        return 0;
    qint64 magnitude = 0;
    for (; i < end; ++i) {
        if (!text[i].isDigit())
            return 0;
        magnitude = magnitude * 10 + text[i].digitValue();
        if (magnitude > qint64(fuzz::Int32Max) + 1)
            return 0;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < fuzz::Int32Min || value > fuzz::Int32Max)
        return 0;
    return qint32(value);
}

qint32 Expected(bool bitArea, const QString &text)
{
    if (!bitArea)
        return Decimal(text) / 2;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return NoPoint;
    const qsizetype next = text.indexOf(QLatin1Char('.'), point + 1);
    const QString byte = text.left(point);
    const QString bit = text.mid(point + 1, next < 0 ? -1 : next - point - 1);
    return qint32(quint32(Decimal(byte)) * 8u + quint32(Decimal(bit)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::FuzzInput in(data, size);
    const quint32 area = quint32(in.Edgy(0, 7, {-1, fuzz::Int32Min, fuzz::Int32Max, 255, 256}));
    const QString text = in.AddressText();

    const qint32 index = ConvertPlcAddress(area, text);
    const bool bitArea = area <= 2;

    // The exported entry point is this very conversion.
    FUZZ_CHECK(PLCAddressChangeIntef(area, text) == index);
    // Within the bit areas, and among all other area types, the area type
    // makes no difference.
    FUZZ_CHECK(ConvertPlcAddress(bitArea ? (area + 1) % 3 : 3, text) == index);
    if (bitArea && !text.contains(QLatin1Char('.')))
        FUZZ_CHECK(index == NoPoint);
    if (!bitArea)
        FUZZ_CHECK(index >= fuzz::Int32Min / 2 && index <= fuzz::Int32Max / 2);
    if (Judgeable(text))
        FUZZ_CHECK(index == Expected(bitArea, text));
    return 0;
}
