// Which elements of a request an operation serves.
//
// Addresses, counts and replies come from the host or the line unchecked:
// the address conversion bounds neither a start nor start + count, and a host
// may queue any address it likes. The fixed image is a set of arrays, so an
// element past either end of its area is skipped and the others are served.
// Station cells, and the write items queued for the PLC, have no such ends,
// but their addresses are 32-bit and one call must not create an unbounded
// number of cells or items, so there a call serves at most as many elements
// as one area of the fixed image holds: the whole bit or register space of a
// station, more than any single request can name on the wire. Positions are
// computed in 64 bits, where start + i cannot overflow.
#ifndef ORVEX_IMAGE_ELEMENT_RANGE_H
#define ORVEX_IMAGE_ELEMENT_RANGE_H

#include "image/register_image.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <limits>

// The elements i in [first, end) of a request.
struct ElementRange {
    qint64 first = 0;
    qint64 end = 0;
    bool empty() const { return first >= end; }
};

// Most elements one call serves where the area sets no bound: bits, bytes
// of eight bits (a bit payload), words.
constexpr qint64 UnboundedBitLimit = BitAreaBits;
constexpr qint64 UnboundedByteLimit = BitAreaBytes;
constexpr qint64 UnboundedWordLimit = WordAreaWords;

constexpr qint64 SmallestKey = std::numeric_limits<qint32>::min();
constexpr qint64 PastLargestKey = qint64(std::numeric_limits<qint32>::max()) + 1;

inline qint64 CeilDiv(qint64 value, qint64 divisor)
{
    return (value + divisor - 1) / divisor;
}

// Elements i in [0, count) whose position start + stride * i lies in
// [low, high); stride is positive.
inline ElementRange ElementsWithin(qint64 start, qint64 count, qint64 low, qint64 high,
                                   qint64 stride = 1)
{
    const qint64 first = start >= low ? 0 : CeilDiv(low - start, stride);
    const qint64 past = start >= high ? 0 : CeilDiv(high - start, stride);
    const qint64 end = std::min(std::max<qint64>(count, 0), past);
    return {first, std::max(first, end)};
}

// Elements of a bit area (positions are bit indexes) or of the word area.
inline ElementRange FixedBitElements(qint64 start, qint64 count)
{
    return ElementsWithin(start, count, 0, BitAreaBits);
}

inline ElementRange FixedWordElements(qint64 start, qint64 count)
{
    return ElementsWithin(start, count, 0, WordAreaWords);
}

// Elements whose key or item address start + stride * i fits 32 bits,
// within the per-call limit.
inline ElementRange UnboundedElements(qint64 start, qint64 count, qint64 limit, qint64 stride = 1)
{
    return ElementsWithin(start, std::min(count, limit), SmallestKey, PastLargestKey, stride);
}

#endif // ORVEX_IMAGE_ELEMENT_RANGE_H
