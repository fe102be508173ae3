// Pouring the payload of a read reply into the register image.
//
// The request is the head of the send queue: its frame says where the
// payload starts in the reply and how long it is, its item names the area,
// the address and the station. Bit payloads carry whole bytes of eight bits,
// lowest bit first, the order of the bit areas, so a byte is stored whole;
// word payloads carry each register high byte first, and the image holds
// them as native words (fixed image) or low byte first (station cells).
#include "image/register_store.h"

#include "image/bit_access.h"
#include "image/element_range.h"
#include "orvex.h"

namespace {

// The payload inside the received bytes. A position outside them is missing:
// a reply that ends early keeps the fixed image's old values and leaves
// station cells empty, so nothing is ever read past the reply.
class Payload {
public:
    Payload(const QByteArray &reply, qint64 offset, qint64 length)
        : reply_(reply), offset_(offset), length_(length)
    {
    }

    qint64 Bytes() const { return length_; }
    qint64 Words() const { return length_ / BytesPerWord; } // an odd last byte is ignored

    bool HasByte(qint64 j) const
    {
        const qint64 position = offset_ + j;
        return position >= 0 && position < reply_.size();
    }
    bool HasWord(qint64 k) const
    {
        return HasByte(BytesPerWord * k) && HasByte(BytesPerWord * k + 1);
    }

    char Byte(qint64 j) const { return reply_.constData()[offset_ + j]; }
    char HighByte(qint64 k) const { return Byte(BytesPerWord * k); }
    char LowByte(qint64 k) const { return Byte(BytesPerWord * k + 1); }

private:
    const QByteArray &reply_;
    qint64 offset_;
    qint64 length_;
};

// Byte a / 8 + j of the area takes payload byte j. The address is not
// aligned here: a block a host queued itself keeps the address it was given.
void StoreFixedBits(quint8 *area, qint64 address, const Payload &payload)
{
    const qint64 firstByte = address / BitsPerByte;
    const ElementRange r = ElementsWithin(firstByte, payload.Bytes(), 0, BitAreaBytes);
    for (qint64 j = r.first; j < r.end; ++j) {
        if (payload.HasByte(j))
            area[firstByte + j] = quint8(payload.Byte(j));
    }
}

void StoreFixedWords(quint16 *words, qint64 address, const Payload &payload)
{
    const ElementRange r = FixedWordElements(address, payload.Words());
    for (qint64 k = r.first; k < r.end; ++k) {
        if (payload.HasWord(k))
            words[address + k] =
                quint16((quint8(payload.HighByte(k)) << 8) | quint8(payload.LowByte(k)));
    }
}

// Payload byte j fills the cell keyed at address + 8j.
void StoreCellBits(RegisterStore &d, const VarItem &item, const Payload &payload)
    ORVEX_REQUIRES(d.lock)
{
    const ElementRange r =
        UnboundedElements(item.address, payload.Bytes(), UnboundedByteLimit, BitsPerByte);
    for (qint64 j = r.first; j < r.end; ++j) {
        StationCell &cell = d.cells[d.FindCellLocked(item.station, item.area,
                                                     qint32(item.address + BitsPerByte * j))];
        if (!payload.HasByte(j)) {
            cell.value.resize(0);
            continue;
        }
        cell.value.resize(1);
        cell.value[0] = payload.Byte(j);
    }
}

void StoreCellWords(RegisterStore &d, const VarItem &item, const Payload &payload)
    ORVEX_REQUIRES(d.lock)
{
    const ElementRange r = UnboundedElements(item.address, payload.Words(), UnboundedWordLimit);
    for (qint64 k = r.first; k < r.end; ++k) {
        StationCell &cell =
            d.cells[d.FindCellLocked(item.station, WordArea, qint32(item.address + k))];
        if (!payload.HasWord(k)) {
            cell.value.resize(0);
            continue;
        }
        cell.value.resize(BytesPerWord);
        cell.value[0] = payload.LowByte(k);
        cell.value[1] = payload.HighByte(k);
    }
}

} // namespace

void RegisterStore::StoreReplyLocked(ValueStore where, const VarItem &item, const QByteArray &reply,
                                     qint64 dataOffset, qint64 dataLength)
{
    const Payload payload(reply, dataOffset, dataLength);
    switch (ForArea(where, item.area)) {
    case StorePart::FixedBits:
        StoreFixedBits(image.bits[item.area], item.address, payload);
        break;
    case StorePart::FixedWords:
        StoreFixedWords(image.words, item.address, payload);
        break;
    case StorePart::CellBits:
        StoreCellBits(*this, item, payload);
        break;
    case StorePart::CellWords:
        StoreCellWords(*this, item, payload);
        break;
    case StorePart::None:
        break;
    }
}
