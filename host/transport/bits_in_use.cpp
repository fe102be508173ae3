#include "transport/bits_in_use.h"

#include <algorithm>

namespace {

bool Earlier(const BitRun &a, const BitRun &b)
{
    return a.first != b.first ? a.first < b.first : a.last < b.last;
}

} // namespace

void BitsInUse::add(int station, int area, qint64 first, qint64 count)
{
    if (count <= 0)
        return;
    const BitRun added{first, first + count - 1};
    QList<BitRun> &own = variables_[qMakePair(station, area)];
    const bool known = std::any_of(own.cbegin(), own.cend(), [&](const BitRun &r) {
        return r.first == added.first && r.last == added.last;
    });
    if (!known) {
        own.append(added);
        std::sort(own.begin(), own.end(), Earlier);
    }
    QList<BitRun> &runs = runs_[qMakePair(station, area)];
    runs.append(added);
    std::sort(runs.begin(), runs.end(), Earlier);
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

QList<BitRun> BitsInUse::variablesWithin(int station, int area, const BitRun &run) const
{
    QList<BitRun> own;
    for (const BitRun &r : variables_.value(qMakePair(station, area))) {
        if (r.first >= run.first && r.last <= run.last)
            own.append(r);
    }
    return own;
}
