#include "vars/address_conversion.h"

namespace {

constexpr quint32 LastBitAreaType = 2;

// QString::toInt with base 10: surrounding blanks and a sign are accepted,
// anything else (an empty part, a fraction, a number outside 32 bits) reads
// as 0. Success is deliberately not looked at: hosts rely on "abc" naming 0.
qint32 DecimalOrZero(const QString &text)
{
    return text.toInt(nullptr, 10);
}

// Two's-complement wrap, as a 32-bit host would compute byte * 8 + bit.
qint32 WrappingBitIndex(qint32 byte, qint32 bit)
{
    const quint32 sum = quint32(byte) * 8u + quint32(bit);
    return qint32(sum);
}

} // namespace

qint32 ConvertPlcAddress(quint32 area, const QString &text)
{
    if (area > LastBitAreaType)
        return DecimalOrZero(text) / 2; // division rounds toward zero: -1 gives 0, -3 gives -1

    if (text.indexOf(QLatin1Char('.')) < 0)
        return -1;
    // Empty parts are kept, so ".5" is byte 0 bit 5 and "4." byte 4 bit 0;
    // a third part ("10.3.7") is ignored.
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    return WrappingBitIndex(DecimalOrZero(parts.at(0)), DecimalOrZero(parts.at(1)));
}
