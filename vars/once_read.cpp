// One-shot reads: a variable read once, ahead of the cyclic blocks, whose end
// reply intake reports to the host's callback by the item's two host keys.
#include "core/driver.h"
#include "core/key_hash.h"
#include "core/settings_access.h"
#include "vars/address_conversion.h"
#include "vars/request_pieces.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QSet>

namespace {

// A piece already waiting for the same host keys is not asked for twice.
bool SameOnceRead(const VarItem &x, const VarItem &y)
{
    return x.hostKey == y.hostKey && x.hostSubKey == y.hostSubKey && x.station == y.station &&
           x.area == y.area && x.address == y.address && x.count == y.count;
}

bool IsWaiting(const QList<VarItem> &queue, const VarItem &piece)
{
    for (const VarItem &entry : queue) {
        if (SameOnceRead(entry, piece))
            return true;
    }
    return false;
}

// Puts the caller's item into request form and cuts it. Areas outside the
// four keep the item's own address: their converted value only had to be
// non-negative.
PieceCut RequestCut(VarItem &item, qint32 index, qint32 limit)
{
    const qint32 bits = item.count;
    if (IsBitArea(item.area)) {
        item.address = qint32(ByteAlignedStart(index));
        item.count = ByteCountFor(index, bits);
        return CutIntoPieces(item.address, item.count, limit, qint64(BitsPerByte) * limit);
    }
    if (item.area == WordArea)
        item.address = index;
    return CutIntoPieces(item.address, item.count, limit, limit);
}

qint32 QueueLength(Orvex &d)
{
    LockHolder lock(d.listLock);
    return qint32(d.OnceReadQueue().size());
}

// The fields SameOnceRead compares, as a hash key.
struct OnceReadKey {
    qint32 hostKey, hostSubKey, station, area, address, count;
    explicit OnceReadKey(const VarItem &e)
        : hostKey(e.hostKey), hostSubKey(e.hostSubKey), station(e.station), area(e.area),
          address(e.address), count(e.count)
    {
    }
    friend bool operator==(const OnceReadKey &a, const OnceReadKey &b)
    {
        return a.hostKey == b.hostKey && a.hostSubKey == b.hostSubKey && a.station == b.station &&
               a.area == b.area && a.address == b.address && a.count == b.count;
    }
};

size_t qHash(const OnceReadKey &k, size_t seed = 0) noexcept
{
    return HashFields(seed, {k.hostKey, k.hostSubKey, k.station, k.area, k.address, k.count});
}

// Beyond this many comparisons a set of the waiting entries is cheaper than
// scanning the queue for every piece: a long read cut into a thousand pieces
// would otherwise compare a million pairs under the list lock.
constexpr qint64 MostScannedPairs = 4096;

qint32 QueueNew(Orvex &d, const QList<VarItem> &pieces)
{
    LockHolder lock(d.listLock);
    QList<VarItem> &queue = d.OnceReadQueue();
    if (qint64(pieces.size()) * qint64(queue.size() + pieces.size()) <= MostScannedPairs) {
        for (const VarItem &piece : pieces) {
            if (queue.size() < QueueLimit && !IsWaiting(queue, piece))
                queue.append(piece);
        }
        return qint32(queue.size());
    }
    QSet<OnceReadKey> waiting;
    waiting.reserve(queue.size() + pieces.size());
    for (const VarItem &entry : queue)
        waiting.insert(OnceReadKey(entry));
    for (const VarItem &piece : pieces) {
        if (queue.size() >= QueueLimit)
            break;
        const OnceReadKey key(piece);
        if (waiting.contains(key))
            continue;
        queue.append(piece);
        waiting.insert(key);
    }
    return qint32(queue.size());
}

} // namespace

qint32 Orvex::AddListOnceReadVar(VarItem &item, qint32 mode)
{
    if (mode == AppendMode) {
        LockHolder lock(listLock);
        onceReadQueue.append(item);
        return qint32(onceReadQueue.size());
    }
    const ComInfo *info = Settings();
    if (!info)
        return 0;
    const qint32 index = ConvertPlcAddress(quint32(item.area), item.addressText);
    if (index < 0)
        return 0;
    const qint32 limit = Load(info->maxBlockLength);
    if (limit <= 0)
        return QueueLength(*this); // nothing can be cut; the record stays as given

    // The caller's record is working storage; the host reads it back.
    item.aux1 = 0;
    item.aux2 = 0;
    if (Load(info->multiStation) == 0)
        item.station = Load(info->defaultStation);
    const PieceCut cut = RequestCut(item, index, limit);
    // No call can queue more pieces than the queue holds, so the cut is
    // walked no further than that however large the count.
    QList<VarItem> pieces;
    AppendPieces(item, cut, QueueLimit, pieces);
    const qint64 made = cut.PiecesInRange();
    if (made > 0) {
        item.address = qint32(cut.Address(made - 1));
        item.count = cut.Count(made - 1);
    }
    return QueueNew(*this, pieces);
}
