// Putting the value bytes of one write item into the register image.
//
// Shared by host writes and by the write-request builders. Value bytes are
// the host buffer format: one byte per bit (exactly 1 sets it), two bytes per
// word, low byte first. An element whose value bytes are missing keeps its
// old value, and so does an element outside the fixed image.
#include "image/register_store.h"

#include "image/bit_access.h"
#include "image/element_range.h"
#include "orvex.h"

#include <algorithm>

namespace {

// Word k of a value buffer, low byte first.
quint16 WordAt(const QByteArray &value, qint64 k)
{
    const auto low = quint8(value.constData()[BytesPerWord * k]);
    const auto high = quint8(value.constData()[BytesPerWord * k + 1]);
    return quint16(low | (high << 8));
}

// Elements that have their value bytes.
qint64 BitsWithValues(const VarItem &item)
{
    return std::min<qint64>(item.count, item.value.size());
}
qint64 WordsWithValues(const VarItem &item)
{
    return std::min<qint64>(item.count, item.value.size() / BytesPerWord);
}

void WriteFixedBits(quint8 *area, const VarItem &item)
{
    const ElementRange r = FixedBitElements(item.address, BitsWithValues(item));
    for (qint64 i = r.first; i < r.end; ++i) {
        const qint64 bit = item.address + i;
        quint8 &byte = area[bit / BitsPerByte];
        byte = WithBit(byte, bit, item.value.constData()[i]);
    }
}

void WriteFixedWords(quint16 *words, const VarItem &item)
{
    const ElementRange r = FixedWordElements(item.address, WordsWithValues(item));
    for (qint64 k = r.first; k < r.end; ++k)
        words[item.address + k] = WordAt(item.value, k);
}

// Every bit within the call's limit looks its cell up, so a write leaves the
// same cells behind as a read of the same bits would. A cell that a short
// reply left empty is not revived by a single bit: its other seven bits are
// unknown.
void WriteCellBits(RegisterStore &d, const VarItem &item) ORVEX_REQUIRES(d.lock)
{
    const ElementRange r = UnboundedElements(item.address, item.count, UnboundedBitLimit);
    const qint64 valued = std::clamp<qint64>(item.value.size(), r.first, std::max(r.first, r.end));
    for (qint64 i = r.first; i < valued; ++i) {
        const qint64 bit = item.address + i;
        StationCell &cell =
            d.cells[d.FindCellLocked(item.station, item.area, qint32(CellBaseOf(bit)))];
        if (cell.value.isEmpty())
            continue;
        const quint8 byte = WithBit(quint8(cell.value[0]), bit, item.value.constData()[i]);
        cell.value.resize(1); // a bit cell holds exactly its one byte from now on
        cell.value[0] = char(byte);
    }
    // The bits without value bytes only look their cells up: once per cell,
    // in the order the bits would, which is the order the cells are made in.
    qint64 lastBase = valued > r.first ? CellBaseOf(item.address + valued - 1) : PastLargestKey;
    for (qint64 i = valued; i < r.end; ++i) {
        const qint64 base = CellBaseOf(item.address + i);
        if (base != lastBase)
            d.FindCellLocked(item.station, item.area, qint32(base));
        lastBase = base;
        i = std::max(i, base + BitsPerByte - 1 - item.address); // to the cell's last bit
    }
}

void WriteCellWords(RegisterStore &d, const VarItem &item) ORVEX_REQUIRES(d.lock)
{
    const ElementRange r =
        UnboundedElements(item.address, WordsWithValues(item), UnboundedWordLimit);
    for (qint64 k = r.first; k < r.end; ++k) {
        StationCell &cell =
            d.cells[d.FindCellLocked(item.station, WordArea, qint32(item.address + k))];
        cell.value.resize(BytesPerWord);
        cell.value[0] = item.value.constData()[BytesPerWord * k];
        cell.value[1] = item.value.constData()[BytesPerWord * k + 1];
    }
}

} // namespace

void RegisterStore::Write(ValueStore where, const VarItem &item)
{
    LockHolder locker(lock);
    switch (ForArea(where, item.area)) {
    case StorePart::FixedBits:
        WriteFixedBits(image.bits[item.area], item);
        break;
    case StorePart::FixedWords:
        WriteFixedWords(image.words, item);
        break;
    case StorePart::CellBits:
        WriteCellBits(*this, item);
        break;
    case StorePart::CellWords:
        WriteCellWords(*this, item);
        break;
    case StorePart::None:
        break;
    }
}
