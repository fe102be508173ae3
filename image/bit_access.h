// Bits inside the bytes of a bit area or of a bit cell.
//
// Bit index n lives in byte n / 8 under the mask 1 << (n mod 8): the lowest
// bit of each group of eight is the least significant bit of its byte, the
// order in which read replies carry bits. Indexes are taken as 64-bit values
// so that address + i never overflows; the split rounds down, so a negative
// index lands in the cell below zero instead of shifting by a negative amount.
#ifndef ORVEX_IMAGE_BIT_ACCESS_H
#define ORVEX_IMAGE_BIT_ACCESS_H

#include "orvex.h"

#include <QtCore/QtGlobal>

// A host value byte sets a bit only when it is exactly this; 0, 2, 0xFF and
// every other value clear it.
constexpr quint8 BitSetValue = 1;

using orvex::BitsPerByte;

// First bit of the byte (or cell) that holds bit n.
inline qint64 CellBaseOf(qint64 bit)
{
    return bit & ~(BitsPerByte - 1);
}

inline quint8 MaskOf(qint64 bit)
{
    return quint8(1u << (bit & (BitsPerByte - 1)));
}

inline quint8 BitOf(quint8 byte, qint64 bit)
{
    return (byte & MaskOf(bit)) ? 1 : 0;
}

// The byte with bit n set when the host value is exactly 1, cleared otherwise.
inline quint8 WithBit(quint8 byte, qint64 bit, char hostValue)
{
    return quint8(hostValue) == BitSetValue ? quint8(byte | MaskOf(bit))
                                            : quint8(byte & ~MaskOf(bit));
}

#endif // ORVEX_IMAGE_BIT_ACCESS_H
