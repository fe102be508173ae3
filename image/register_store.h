// The register store: the fixed image, the station cells, their index and the
// image lock that guards all three.
//
// Values live in the fixed image in single-station mode and in the station
// cells in multi-station mode; the caller says which with ValueStore, and
// ForArea below is the one place that turns that and an area into the part
// of the store an operation works on (as a value the operation switches on,
// so the lock analysis sees each part's access in the locked function). Read and Write take the
// image lock themselves; the operations named ...Locked expect the caller to hold it, for reply
// intake stores a payload under the lock it already holds.
#ifndef ORVEX_IMAGE_REGISTER_STORE_H
#define ORVEX_IMAGE_REGISTER_STORE_H

#include "core/guarded_lock.h"
#include "image/register_image.h"
#include "image/station_cell.h"

#include <QtCore/QHash>
#include <QtCore/QList>

struct VarItem;

enum class ValueStore { FixedImage, StationCells };

class RegisterStore {
public:
    // The host's read of count elements of area from start into data (see
    // image/host_read.cpp for how the array is updated).
    void Read(ValueStore where, qint32 area, qint32 station, qint64 start, qint64 count,
              QByteArray &data);
    // The value bytes of one write item into the store.
    void Write(ValueStore where, const VarItem &item);
    // The payload of a read reply, dataLength bytes at dataOffset, for the
    // request item; caller holds the lock.
    void StoreReplyLocked(ValueStore where, const VarItem &item, const QByteArray &reply,
                          qint64 dataOffset, qint64 dataLength) ORVEX_REQUIRES(lock);

    // The position of the cell with that key, made (holding zeros) when
    // missing; caller holds the lock.
    qint32 FindCellLocked(qint32 station, qint32 area, qint32 cellAddress) ORVEX_REQUIRES(lock);
    // The cell with that key, or null: looks up without creating; caller
    // holds the lock.
    const StationCell *ExistingCellLocked(qint32 station, qint32 area, qint32 cellAddress) const
        ORVEX_REQUIRES(lock);

    RegisterImage image ORVEX_GUARDED_BY(lock);
    QList<StationCell> cells ORVEX_GUARDED_BY(lock);
    // Beside the cell list: (station, area, cell address) -> position in it.
    QHash<StationCellKey, qint32> index ORVEX_GUARDED_BY(lock);
    GuardLock lock;
};

enum class StorePart { FixedBits, FixedWords, CellBits, CellWords, None };

// The part of the store that serves area where values live; an area outside
// the four is served by none.
inline StorePart ForArea(ValueStore where, qint32 area)
{
    const bool cells = where == ValueStore::StationCells;
    if (IsBitArea(area))
        return cells ? StorePart::CellBits : StorePart::FixedBits;
    if (area == WordArea)
        return cells ? StorePart::CellWords : StorePart::FixedWords;
    return StorePart::None;
}

#endif // ORVEX_IMAGE_REGISTER_STORE_H
