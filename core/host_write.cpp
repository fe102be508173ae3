// The host's writes: into the image only, or queued for the PLC.
//
// Write mode 2 sends the host's values to the PLC: bits become one write item
// each, words are cut into blocks of at most the maximum block length (and
// never more than one write request can carry), and
// every item is offered to the write queue. The image follows when the write
// request is built, except that the CRC-framed builder leaves the image alone
// while the line is failing; so while the fault flag is set the items go into
// the image here, at once, and the host reads back what it wrote. Every other
// write mode only updates the image.
#include "core/driver.h"
#include "core/host_address.h"
#include "core/settings_access.h"
#include "image/element_range.h"

#include <algorithm>
#include <cstring>

namespace {

// Function 16 writes at most 123 registers in one request.
constexpr qint32 MaxRegistersPerWrite = 123;

// The fields every item of one call shares; address, count and value bytes
// are set per item.
VarItem WriteItemFor(const ComInfo &info, const QString &name, qint32 area, const QString &address,
                     qint32 station, qint32 hostKey, qint32 hostSubKey)
{
    VarItem item;
    item.hostKey = hostKey;
    item.hostSubKey = hostSubKey;
    item.direction = orvex::WriteDirection;
    item.framingStamp = Load(info.framing);
    item.originMark = Load(info.originMark);
    item.resultCode = 0;
    item.name = name;
    item.addressText = address;
    item.area = area;
    item.station = Load(info.multiStation) != 0 ? station : Load(info.defaultStation);
    item.aux1 = 0;
    item.aux2 = 0;
    return item;
}

// `length` bytes of data from `offset`, a zero byte standing for each byte
// past its end.
QByteArray SliceOf(const QByteArray &data, qint64 offset, qint64 length)
{
    QByteArray slice(length, '\0');
    const qint64 available = std::clamp<qint64>(data.size() - offset, 0, length);
    if (available > 0)
        std::memcpy(slice.data(), data.constData() + offset, size_t(available));
    return slice;
}

// Offers one item, and while the line is failing puts it into the image too.
// The fault flag is read afresh for every item.
qint32 Offer(Orvex &d, const VarItem &item)
{
    const qint32 queued = d.AddListWriteVar(item, orvex::QueueFolding);
    if (d.faultFlag.load())
        d.WriteVarToRegister(item);
    return queued;
}

// Items get 32-bit addresses: elements whose index would pass the largest
// one are not written, and one call writes at most one area's worth.
qint32 QueueBitWrites(Orvex &d, VarItem &item, qint32 start, const QByteArray &data, qint32 count)
{
    const ElementRange r = UnboundedElements(start, count, UnboundedBitLimit);
    qint32 queued = 0;
    for (qint64 i = r.first; i < r.end; ++i) {
        item.address = qint32(start + i);
        item.count = 1;
        item.value = SliceOf(data, i, 1);
        queued = Offer(d, item);
    }
    return queued;
}

qint32 QueueWordWrites(Orvex &d, VarItem &item, qint32 start, const QByteArray &data, qint32 count,
                       qint32 blockLength)
{
    const ElementRange r = UnboundedElements(start, count, UnboundedWordLimit);
    qint32 queued = 0;
    for (qint64 first = r.first; first < r.end; first += blockLength) {
        const qint64 words = std::min<qint64>(blockLength, r.end - first);
        item.address = qint32(start + first);
        item.count = qint32(words);
        item.value = SliceOf(data, BytesPerWord * first, BytesPerWord * words);
        queued = Offer(d, item);
    }
    return queued;
}

} // namespace

qint32 Orvex::SetRegisterData(const QString &name, qint32 area, const QString &address,
                              qint32 station, const QByteArray &data, qint32 count, qint32 hostKey,
                              qint32 hostSubKey)
{
    const ComInfo *info = Settings();
    const qint32 start = HostStartIndex(info, area, address);
    if (start < 0)
        return 0; // also when info is null: from here on it is not
    VarItem item = WriteItemFor(*info, name, area, address, station, hostKey, hostSubKey);

    if (Load(info->writeMode) != orvex::WriteToPlc) {
        item.address = start;
        item.count = count;
        item.value = data;
        WriteVarToRegister(item);
        return 1;
    }
    if (count <= 0)
        return 0;
    if (IsBitArea(area) && area != orvex::InputBitArea)
        return QueueBitWrites(*this, item, start, data, count);
    if (area == WordArea) {
        // A block length below 1 cuts nothing: the write is refused. A write
        // request carries at most MaxRegistersPerWrite registers, fewer than
        // the usual block length of a read, and a PLC refuses a longer one.
        const qint32 blockLength = std::min(Load(info->maxBlockLength), MaxRegistersPerWrite);
        return blockLength > 0 ? QueueWordWrites(*this, item, start, data, count, blockLength) : 0;
    }
    return 0;
}
