#include "transport/bits_in_use.h"

#include <algorithm>

void BitsInUse::add(int station, int area, qint64 first, qint64 count)
{
    if (count <= 0)
        return;
    QList<BitRun> &runs = runs_[qMakePair(station, area)];
    runs.append(BitRun{first, first + count - 1});
    std::sort(runs.begin(), runs.end(),
              [](const BitRun &a, const BitRun &b) { return a.first < b.first; });
    // Merged as they are added: a few dozen variables per area at most on a
    // device with holes, and this runs once, before the line opens.
    QList<BitRun> merged;
    for (const BitRun &r : runs) {
        if (!merged.isEmpty() && r.first <= merged.last().last + 1)
            merged.last().last = qMax(merged.last().last, r.last);
        else
            merged.append(r);
    }
    runs = merged;
}

QList<BitRun> BitsInUse::within(int station, int area, qint64 from, qint64 to) const
{
    QList<BitRun> cut;
    for (const BitRun &r : runs_.value(qMakePair(station, area))) {
        if (r.last < from || r.first > to)
            continue;
        cut.append(BitRun{qMax(r.first, from), qMin(r.last, to)});
    }
    return cut;
}
