/*
 * Keeps a list of withdrawn writes, matched to outgoing frames by their two host keys and to
 * variables by their place. Each ended frame lowers its entry's remaining units until the entry
 * goes, unless a purge drops it first.
 */
#include "loop/withdrawn_writes.h"

void WithdrawnWrites::add(qint32 hostKey, qint32 hostSubKey, const Variable &v, qint64 unitsLeft)
{
    // With no units left no frame would come to remove the entry.
    if (unitsLeft > 0)
        entries_.append({hostKey, hostSubKey, v.station, v.area, v.index, v.units(), unitsLeft});
}

int WithdrawnWrites::find(const FrameFacts &f) const
{
    if (f.direction != orvex::WriteDirection)
        return -1;
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_[i].hostKey == f.hostKey && entries_[i].hostSubKey == f.hostSubKey)
            return i;
    }
    return -1;
}

bool WithdrawnWrites::withdrawn(const FrameFacts &frame) const
{
    return !entries_.isEmpty() && find(frame) >= 0;
}

// A write's items count its units one by one, bits as bits, as the driver
// cut them; the entry goes with the frame of its last unit.
void WithdrawnWrites::ended(const FrameFacts &frame)
{
    const int i = find(frame);
    if (i < 0)
        return;
    // A count of zero still takes one unit. With 20 units left, frames of 16 and 4 leave 4, then
    // 0.
    entries_[i].unitsLeft -= qMax(1, frame.count);
    if (entries_[i].unitsLeft <= 0)
        entries_.removeAt(i);
}

void WithdrawnWrites::purged(bool everyStation, qint32 station)
{
    // The index stays put after a removal, because the next entry has moved into that position.
    for (int i = 0; i < entries_.size();) {
        if (everyStation || entries_[i].station == station)
            entries_.removeAt(i);
        else
            ++i;
    }
}

bool WithdrawnWrites::holds(const Variable &v) const
{
    for (const Entry &e : entries_) {
        if (e.station == v.station && e.area == v.area && e.index == v.index &&
            e.units == v.units())
            return true;
    }
    return false;
}
