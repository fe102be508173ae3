// Cutting variables into pieces and merging sorted pieces into the request
// blocks of the cyclic read list.
//
// A block is grown to take in the next piece, gap included, as long as it
// stays within the maximum block length: one request then serves many
// variables, and reading a few unused words costs less than another exchange.
// The merges run while the rebuild holds the list lock; they take no lock.
//
// Addresses and counts come from the host unchecked, so block ends and
// lengths are computed in 64 bits; a length handed back to a block is
// saturated to 32 bits, which changes nothing for any count a PLC can answer.
#include "core/driver.h"
#include "vars/request_pieces.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Address steps per counted element: a word is one word index, a byte of
// bits is eight bit indexes.
constexpr qint64 WordUnit = 1;
constexpr qint64 ByteUnit = BitsPerByte;

qint32 Saturated(qint64 value)
{
    const qint64 low = std::numeric_limits<qint32>::min();
    const qint64 high = std::numeric_limits<qint32>::max();
    return qint32(std::clamp(value, low, high));
}

// Rounds toward minus infinity, so that a negative address given directly to
// a merge still lands on a byte boundary at or below it.
qint64 FloorDiv(qint64 value, qint64 unit)
{
    const qint64 q = value / unit;
    return (value % unit < 0) ? q - 1 : q;
}

qint64 FloorToByte(qint64 bitIndex)
{
    return FloorDiv(bitIndex, BitsPerByte) * BitsPerByte;
}

// The exact number of bytes for `bits` bits from a byte boundary, rounded up.
qint64 BytesRoundedUp(qint64 bits)
{
    return -FloorDiv(-bits, BitsPerByte);
}

void AppendBlock(QList<VarItem> &list, const VarItem &piece, qint64 address, qint64 count)
{
    VarItem block = piece;
    block.address = Saturated(address);
    block.count = Saturated(count);
    list.append(std::move(block));
}

// The greedy merge of word pieces and of byte-aligned bit pieces counted in
// bytes, in steps of `unit`.
qint32 MergeRuns(QList<VarItem> &blocks, const QList<VarItem> &pieces, qint32 limit, qint32 n,
                 qint64 unit)
{
    qint64 start = 0;  // first element of the last block, in counted units
    qint64 length = 0; // its length in counted units
    bool open = false;
    for (const VarItem &piece : pieces) {
        const qint64 a = FloorDiv(piece.address, unit);
        const qint64 q = piece.count;
        const qint64 end = start + length;
        if (open && a < end && a + q <= end)
            continue; // already read by the block
        const qint64 grown = a + q - start;
        if (open && grown <= limit) {
            length = grown;
            blocks.last().count = Saturated(grown);
            continue;
        }
        start = a;
        length = q;
        open = true;
        AppendBlock(blocks, piece, a * unit, q);
        ++n;
    }
    return n;
}

} // namespace

void Orvex::SplitVarItem(qint32 length, qint32 limit, const VarItem &item, QList<VarItem> &target)
{
    if (length <= limit) {
        target.append(item);
        return;
    }
    if (limit <= 0)
        return; // no piece can be cut without a positive limit
    AppendPieces(item, CutIntoPieces(item.address, length, limit, limit), MaxPiecesPerVariable,
                 target);
}

namespace {
// A record's sort key and where it stands. A type of this file only, so the
// sort's template code stays inside the library and is not exported.
struct AddressAt {
    qint32 address;
    qsizetype position;
};
} // namespace

// Stable by address. The records are large, so the sort runs over (address,
// position) pairs, whose order is the stable order, and the records are then
// moved once each into place; a list already in order (the pieces of one
// variable, a host list written in address order) is left as it is.
void Orvex::SortByAddress(QList<VarItem> &list)
{
    const auto byAddress = [](const VarItem &x, const VarItem &y) { return x.address < y.address; };
    if (std::is_sorted(list.cbegin(), list.cend(), byAddress))
        return;
    std::vector<AddressAt> order;
    order.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        order.push_back({list.at(i).address, i});
    std::sort(order.begin(), order.end(), [](const AddressAt &x, const AddressAt &y) {
        return x.address != y.address ? x.address < y.address : x.position < y.position;
    });
    QList<VarItem> sorted;
    sorted.reserve(list.size());
    for (const AddressAt &entry : order)
        sorted.append(std::move(list[entry.position]));
    list.swap(sorted);
}

qint32 Orvex::MergeWordBlocks(const QList<VarItem> &pieces, qint32 limit, qint32 n)
{
    return MergeRuns(readList, pieces, limit, n, WordUnit);
}

qint32 Orvex::MergeByteBlocks(const QList<VarItem> &pieces, qint32 byteLimit, qint32 n)
{
    return MergeRuns(readList, pieces, byteLimit, n, ByteUnit);
}

// Pieces count in bits here; blocks start on a byte boundary and count bytes.
// The first block of a list gets the exact byte count; a block grown or
// started later gets t / 8 + 1 bytes, one more when t ends on a byte
// boundary. Hosts size their polls by these counts, so they are kept.
qint32 Orvex::MergeBitBlocks(const QList<VarItem> &pieces, qint32 bitLimit, qint32 n)
{
    qint64 start = 0; // first bit of the last block, a multiple of 8
    qint64 bytes = 0; // its length in bytes
    bool open = false;
    for (const VarItem &piece : pieces) {
        const qint64 a = piece.address;
        const qint64 q = piece.count;
        const qint64 end = start + BitsPerByte * bytes;
        if (open && a < end && a + q <= end)
            continue; // already read by the block
        const qint64 grown = a + q - start;
        if (open && grown <= bitLimit) {
            bytes = grown / BitsPerByte + 1;
            readList.last().count = Saturated(bytes);
            continue;
        }
        const qint64 aligned = FloorToByte(a);
        const qint64 spanned = a - aligned + q;
        bytes = open ? spanned / BitsPerByte + 1 : BytesRoundedUp(spanned);
        start = aligned;
        open = true;
        AppendBlock(readList, piece, aligned, bytes);
        ++n;
    }
    return n;
}
