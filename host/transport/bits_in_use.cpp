#include "transport/bits_in_use.h"

#include <algorithm>

namespace {

bool Earlier(const BitRun &a, const BitRun &b)
{
    return a.first != b.first ? a.first < b.first : a.last < b.last;
}

} // namespace

// Each run goes in at its place in order, merged with the runs it touches
// there: variables come in address order as a rule, so this is an append,
// and a list of many thousand bits is built in linear time.
void BitsInUse::add(int station, int area, qint64 first, qint64 count)
{
    if (count <= 0)
        return;
    const BitRun added{first, first + count - 1};
    QList<BitRun> &own = variables_[qMakePair(station, area)];
    const auto at = std::lower_bound(own.begin(), own.end(), added, Earlier);
    if (at == own.end() || at->first != added.first || at->last != added.last)
        own.insert(at, added);
    QList<BitRun> &runs = runs_[qMakePair(station, area)];
    // The first run that reaches added or the bit before it; from there on
    // every run that starts by the bit after added joins it.
    const auto from = std::lower_bound(runs.begin(), runs.end(), added.first - 1,
                                       [](const BitRun &r, qint64 bit) { return r.last < bit; });
    auto to = from;
    BitRun merged = added;
    while (to != runs.end() && to->first <= added.last + 1) {
        merged.first = qMin(merged.first, to->first);
        merged.last = qMax(merged.last, to->last);
        ++to;
    }
    if (from == to) {
        runs.insert(from, merged);
        return;
    }
    *from = merged;
    runs.erase(from + 1, to);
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
