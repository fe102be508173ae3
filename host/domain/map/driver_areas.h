// The driver's areas as its register image holds them: how far an index may
// go in each, and how an index is written as the driver's address text.
#ifndef ORVEX_HOST_TRANSPORT_MAP_DRIVER_AREAS_H
#define ORVEX_HOST_TRANSPORT_MAP_DRIVER_AREAS_H

#include <orvex/orvex.h>

#include <QtCore/QString>

// Each bit area holds 8193 bytes, one more than 65536 bits need; the word
// area holds 65536 words.
constexpr qint32 BitAreaByteCount = 8193;
constexpr qint32 BitAreaBitCount = BitAreaByteCount * orvex::BitsPerByte;
constexpr qint32 WordAreaWordCount = 65536;

inline bool IsArea(qint32 area)
{
    return area >= orvex::InputBitArea && area < orvex::AreaCount;
}

// Bits or words an area holds; 0 for no area.
inline qint32 AreaSize(qint32 area)
{
    if (!IsArea(area))
        return 0;
    return orvex::IsBitArea(area) ? BitAreaBitCount : WordAreaWordCount;
}

// "bit" or "word", plural when count is not 1, for messages.
inline QString UnitName(qint32 area, qint64 count = 1)
{
    const bool bits = orvex::IsBitArea(area);
    if (count == 1)
        return bits ? QStringLiteral("bit") : QStringLiteral("word");
    return bits ? QStringLiteral("bits") : QStringLiteral("words");
}

// The driver's address text of an index: "byte.bit" in a bit area, twice the
// word index in the word area.
inline QString DriverAddressText(qint32 area, qint32 index)
{
    if (orvex::IsBitArea(area))
        return QStringLiteral("%1.%2")
            .arg(index / orvex::BitsPerByte)
            .arg(index % orvex::BitsPerByte);
    return QString::number(qint64(index) * orvex::WordAddressTextStep);
}

#endif // ORVEX_HOST_TRANSPORT_MAP_DRIVER_AREAS_H
