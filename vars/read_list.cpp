// The cyclic read list: the blocks the scheduler polls whenever no write and
// no one-shot read is due, built from the host's variables.
//
// Single-station mode keeps one list of pieces per area and emits the areas in
// order 0, 1, 2, 3; bit pieces still count bits and MergeBitBlocks turns them
// into byte blocks. Multi-station mode puts each piece into request form first
// and groups the pieces by (area, station), so that no block mixes stations;
// groups are emitted in the order their first variable appears.
#include "core/driver.h"
#include "core/settings_access.h"
#include "vars/address_conversion.h"
#include "vars/request_pieces.h"

#include <QtCore/QHash>
#include <QtCore/QMutexLocker>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Groups are keyed by area type above the 8-bit station number.
constexpr int StationKeyBits = 8;

// The fields every block made by a rebuild starts from.
VarItem BlockTemplate(const ComInfo &info)
{
    VarItem blank;
    blank.hostKey = 0;
    blank.hostSubKey = -1;
    blank.direction = 0; // read
    blank.framingStamp = Load(info.framing);
    blank.originMark = Load(info.originMark);
    blank.resultCode = 0;
    blank.aux1 = 0;
    blank.aux2 = 0;
    return blank;
}

VarItem FromHostVar(const VarItem &blank, const HostVar &var, qint32 station)
{
    VarItem item = blank;
    item.name = var.name;
    item.addressText = var.addressText;
    item.area = var.areaType;
    item.station = station;
    return item;
}

// 8 * L bits; a block length beyond what 32 bits of bits can hold saturates,
// which no PLC's block length comes near.
qint32 BitLimit(qint32 limit)
{
    const qint64 bits = qint64(BitsPerByte) * limit;
    return qint32(std::min<qint64>(bits, std::numeric_limits<qint32>::max()));
}

void RebuildSingleStation(Orvex &d, const QList<HostVar> &vars, const VarItem &blank, qint32 limit,
                          qint32 station) ORVEX_REQUIRES(d.listLock)
{
    std::array<QList<VarItem>, WordArea + 1> perArea;
    const qint32 bitLimit = BitLimit(limit);
    for (const HostVar &var : vars) {
        if (var.areaType > WordArea)
            continue; // names no storage in this mode
        const qint32 index = ConvertPlcAddress(var.areaType, var.addressText);
        if (index < 0)
            continue;
        VarItem item = FromHostVar(blank, var, station);
        item.address = index; // bit index, not yet aligned, in a bit area
        item.count = var.count;
        const bool bits = IsBitArea(var.areaType);
        Orvex::SplitVarItem(var.count, bits ? bitLimit : limit, item, perArea[var.areaType]);
    }
    qint32 n = 0;
    for (qint32 area = 0; area < BitAreaCount; ++area) {
        Orvex::SortByAddress(perArea[area]);
        n = d.MergeBitBlocks(perArea[area], bitLimit, n);
    }
    Orvex::SortByAddress(perArea[WordArea]);
    d.MergeWordBlocks(perArea[WordArea], limit, n);
}

// Pieces filed under one (area, station) pair.
struct StationGroup {
    bool bitArea = false;
    QList<VarItem> pieces;
};

quint32 GroupKey(const HostVar &var)
{
    return quint32(var.areaType) << StationKeyBits | var.station;
}

// Cuts one variable, in request form, into its pieces.
QList<VarItem> RequestPieces(const VarItem &item, qint32 index, qint32 bits, qint32 limit,
                             bool bitArea)
{
    qint64 start = index;
    qint32 count = bits;
    qint64 stride = limit;
    if (bitArea) {
        start = ByteAlignedStart(index);
        count = ByteCountFor(index, bits);
        stride = qint64(BitsPerByte) * limit;
    }
    QList<VarItem> pieces;
    AppendPieces(item, CutIntoPieces(start, count, limit, stride), MaxPiecesPerVariable, pieces);
    return pieces;
}

qint32 RebuildMultiStation(Orvex &d, const QList<HostVar> &vars, const VarItem &blank, qint32 limit)
    ORVEX_REQUIRES(d.listLock)
{
    QHash<quint32, qsizetype> groupOf;
    QList<StationGroup> groups; // in order of first appearance
    for (const HostVar &var : vars) {
        const qint32 index = ConvertPlcAddress(var.areaType, var.addressText);
        if (index < 0)
            continue;
        const bool bitArea = IsBitArea(var.areaType);
        const QList<VarItem> pieces =
            RequestPieces(FromHostVar(blank, var, var.station), index, var.count, limit, bitArea);
        // A variable that yields no piece is dropped and does not place its
        // group: the group order is that of the first piece filed.
        if (pieces.isEmpty())
            continue;
        auto found = groupOf.constFind(GroupKey(var));
        if (found == groupOf.constEnd()) {
            found = groupOf.insert(GroupKey(var), groups.size());
            groups.append(StationGroup{bitArea, {}});
        }
        groups[*found].pieces.append(pieces);
    }
    qint32 n = 0;
    for (StationGroup &group : groups) {
        // Within a group a piece filed later stands ahead of earlier ones, so
        // among pieces of equal address the later variable leads its block.
        std::reverse(group.pieces.begin(), group.pieces.end());
        Orvex::SortByAddress(group.pieces);
        n = group.bitArea ? d.MergeByteBlocks(group.pieces, limit, n)
                          : d.MergeWordBlocks(group.pieces, limit, n);
    }
    return qint32(d.ReadList().size());
}

} // namespace

qint32 Orvex::AddListReadVar(const VarItem &item)
{
    LockHolder lock(listLock);
    readList.append(item);
    return qint32(readList.size());
}

qint32 Orvex::ReCreatReadVarList(const QList<HostVar> &vars)
{
    LockHolder lock(listLock);
    ComInfo *info = Settings();
    if (!info)
        return 0;
    // Without a positive block length no block can be cut; the old list
    // stays rather than be replaced by nothing.
    const qint32 limit = Load(info->maxBlockLength);
    if (limit <= 0)
        return 0;
    readList.clear();
    if (vars.isEmpty())
        return 0;
    // A new list has not been read through yet.
    scanCounter.store(0, std::memory_order_relaxed);
    Store(info->scanComplete, 0);
    const VarItem blank = BlockTemplate(*info);
    if (Load(info->multiStation) == 0) {
        RebuildSingleStation(*this, vars, blank, limit, Load(info->defaultStation));
        return 0;
    }
    return RebuildMultiStation(*this, vars, blank, limit);
}
