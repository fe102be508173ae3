// Cutting one request into pieces no longer than the maximum block length,
// and the limits the list entry points share.
//
// The same rule cuts a variable of the cyclic read list and a one-shot read:
// with k = count / limit and r = count % limit there are k pieces of `limit`,
// plus one of r when r is not 0. Piece j starts at start + j * stride, where
// the stride is the limit in the unit of the address (words, or 8 bits per
// byte in a bit area). A count of 0 gives no piece; a negative count is used
// as the host gave it (between -limit and 0 it is one piece of that count).
//
// Host counts and addresses are arbitrary 32-bit values, so everything is
// computed in 64 bits and a cut is never walked further than its pieces can
// matter: pieces whose address would leave the 32-bit range do not exist, and
// the callers stop after the number of pieces they can use.
#ifndef ORVEX_VARS_REQUEST_PIECES_H
#define ORVEX_VARS_REQUEST_PIECES_H

#include "core/orvex.h"

#include <QtCore/QList>

#include <algorithm>
#include <limits>

// Mode value of AddListWriteVar and AddListOnceReadVar that appends the item
// unchanged, with no conversion, no search and no limit.
constexpr qint32 AppendMode = orvex::QueueAppend;

// Longest a write or one-shot read queue grows outside append mode. It also
// bounds the pieces one one-shot read can ever queue: each queued piece adds
// an entry and each piece found waiting matches an entry of its own.
constexpr qint64 QueueLimit = 1024;

// Most pieces one variable of the cyclic read list is cut into. Even with a
// block length of 1 this covers 65536 words (or bytes of bits), the whole
// 16-bit Modbus address space, so no variable a PLC can answer is cut short;
// it keeps an absurd count from allocating billions of pieces.
constexpr qint64 MaxPiecesPerVariable = 65536;

using orvex::BitsPerByte;

struct PieceCut {
    qint64 start = 0;     // address of piece 0
    qint64 stride = 1;    // address step from one piece to the next, > 0
    qint32 limit = 1;     // count of every piece but the last
    qint32 lastCount = 0; // count of the last piece
    qint64 pieces = 0;    // pieces the rule makes, 0 when none

    qint64 Address(qint64 j) const { return start + j * stride; }
    qint32 Count(qint64 j) const { return j + 1 == pieces ? lastCount : limit; }

    // The leading pieces whose address fits in 32 bits.
    qint64 PiecesInRange() const
    {
        const qint64 top = std::numeric_limits<qint32>::max();
        if (pieces <= 0 || start > top)
            return 0;
        return std::min(pieces, (top - start) / stride + 1);
    }
};

// limit >= 1 and stride >= 1; the callers refuse a limit of 0 or less first.
inline PieceCut CutIntoPieces(qint64 start, qint32 count, qint32 limit, qint64 stride)
{
    PieceCut cut;
    cut.start = start;
    cut.stride = stride;
    cut.limit = limit;
    const qint64 whole = count / limit;
    const qint32 rest = count % limit;
    cut.lastCount = rest != 0 ? rest : limit;
    cut.pieces = std::max<qint64>(0, whole + (rest != 0 ? 1 : 0));
    return cut;
}

// Appends copies of `item` for the first `most` pieces of the cut that fit in
// 32 bits, each with its own address and count.
inline void AppendPieces(const VarItem &item, const PieceCut &cut, qint64 most,
                         QList<VarItem> &target)
{
    const qint64 used = std::min(cut.PiecesInRange(), most);
    VarItem piece = item;
    for (qint64 j = 0; j < used; ++j) {
        piece.address = qint32(cut.Address(j));
        piece.count = cut.Count(j);
        target.append(piece);
    }
}

// Request form of a bit-area read: from the byte holding the first bit, and
// (q + first bit's place in its byte) / 8 + 1 bytes, one more than the bits
// need when they end on a byte boundary, as hosts have always received it.
inline qint64 ByteAlignedStart(qint64 bitIndex)
{
    return bitIndex - bitIndex % BitsPerByte; // callers pass indexes >= 0
}

inline qint32 ByteCountFor(qint64 bitIndex, qint32 bits)
{
    return qint32((bits + bitIndex % BitsPerByte) / BitsPerByte + 1);
}

#endif // ORVEX_VARS_REQUEST_PIECES_H
