// The station cell list of multi-station mode and its lookup.
//
// A cell's position in the list is its creation order, and that position is
// what a lookup answers. Several stations of a few thousand registers each
// make tens of thousands of cells, and every element a host reads or a reply
// stores costs one lookup under the image lock, so the lookup goes through
// the index, a hash from the cell's key to its position kept beside the list,
// instead of scanning the list: its cost does not grow with the cell count.
#include "image/register_store.h"

namespace {

// A new cell holds four zero bytes, so it reads as zero in either kind of area.
constexpr int NewCellBytes = 4;

} // namespace

qint32 RegisterStore::FindCellLocked(qint32 station, qint32 area, qint32 cellAddress)
{
    const StationCellKey key{station, area, cellAddress};
    const auto found = index.constFind(key);
    if (found != index.constEnd())
        return found.value();

    // Both containers grow, and either may fail for lack of memory: the cell
    // is made first and the index entry last, and a failed insert takes the
    // cell back, so the list and its index never disagree.
    const qint32 position = qint32(cells.size());
    cells.append(StationCell{station, area, cellAddress, QByteArray(NewCellBytes, '\0')});
    try {
        index.insert(key, position);
    } catch (...) {
        cells.removeLast();
        throw;
    }
    return position;
}

const StationCell *RegisterStore::ExistingCellLocked(qint32 station, qint32 area,
                                                     qint32 cellAddress) const
{
    const auto found = index.constFind(StationCellKey{station, area, cellAddress});
    return found == index.constEnd() ? nullptr : &cells.at(found.value());
}
