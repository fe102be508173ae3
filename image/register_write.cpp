// Putting the value bytes of one write item into the register image.
//
// Shared by host writes and by the write-request builders. Value bytes are
// the host buffer format: one byte per bit (exactly 1 sets it), two bytes per
// word, low byte first. An element whose value bytes are missing keeps its
// old value, and so does an element outside the fixed image.
#include "core/driver.h"
#include "core/settings_access.h"
#include "image/bit_access.h"
#include "image/element_range.h"

#include <QtCore/QMutexLocker>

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
void WriteCellBits(Orvex &d, const VarItem &item)
{
    const ElementRange r = UnboundedElements(item.address, item.count, UnboundedBitLimit);
    for (qint64 i = r.first; i < r.end; ++i) {
        const qint64 bit = item.address + i;
        StationCell &cell =
            d.stationCells[d.FindStationCell(item.station, item.area, qint32(CellBaseOf(bit)))];
        if (cell.value.isEmpty() || i >= item.value.size())
            continue;
        const quint8 byte = WithBit(quint8(cell.value[0]), bit, item.value.constData()[i]);
        cell.value.resize(1); // a bit cell holds exactly its one byte from now on
        cell.value[0] = char(byte);
    }
}

void WriteCellWords(Orvex &d, const VarItem &item)
{
    const ElementRange r = UnboundedElements(item.address, WordsWithValues(item), UnboundedWordLimit);
    for (qint64 k = r.first; k < r.end; ++k) {
        StationCell &cell =
            d.stationCells[d.FindStationCell(item.station, WordArea, qint32(item.address + k))];
        cell.value.resize(BytesPerWord);
        cell.value[0] = item.value.constData()[BytesPerWord * k];
        cell.value[1] = item.value.constData()[BytesPerWord * k + 1];
    }
}

} // namespace

void Orvex::WriteVarToRegister(const VarItem &item)
{
    const ComInfo *info = Settings();
    if (!info)
        return;
    QMutexLocker lock(&imageLock);
    const bool cells = Load(info->multiStation) != 0;
    if (IsBitArea(item.area)) {
        if (cells)
            WriteCellBits(*this, item);
        else
            WriteFixedBits(image.bits[item.area], item);
    } else if (item.area == WordArea) {
        if (cells)
            WriteCellWords(*this, item);
        else
            WriteFixedWords(image.words, item);
    }
}
