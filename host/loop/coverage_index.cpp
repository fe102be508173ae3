/*
 * Groups variables into runs keyed by station and area and sorts each run once, at construction. A
 * lookup first picks the run a read request belongs to, then binary-searches it for the first
 * candidate by starting unit. Requests and variables are compared as half-open unit ranges, and
 * the direct pairwise test follows the same range rule.
 */
#include "loop/coverage_index.h"

#include <algorithm>

bool RequestCovers(const FrameFacts &request, const Variable &variable, bool multiStation)
{
    if (request.direction != orvex::ReadDirection || request.area != variable.area)
        return false;
    if (multiStation && request.station != variable.station)
        return false;
    const qint64 first = request.address;
    // The end is exclusive: with 8 units per count, a bit read at address 16 with count 2 spans 16
    // to 31, so a variable starting at 32 is not covered.
    const qint64 end = first + qint64(request.count) * CoverageIndex::UnitsPerCount(variable.area);
    const qint64 varFirst = variable.index;
    const qint64 varEnd = varFirst + variable.units();
    return first < varEnd && varFirst < end;
}

qint64 CoverageIndex::UnitsPerCount(int area)
{
    return area == orvex::WordArea ? 1 : orvex::BitsPerByte;
}

qint64 CoverageIndex::keyOf(int station, int area) const
{
    // Keys stay distinct only while area lies in 0 to AreaCount - 1; both callers check that range
    // first.
    return (multiStation_ ? qint64(station) * orvex::AreaCount : 0) + area;
}

CoverageIndex::CoverageIndex(const QList<Variable> &variables, bool multiStation, Holding holding)
    : multiStation_(multiStation)
{
    for (int i = 0; i < variables.size(); ++i) {
        const Variable &v = variables[i];
        if (v.area < 0 || v.area >= orvex::AreaCount || (holding == Holding::Polled && !v.polled))
            continue;
        Run &run = runs_[keyOf(v.station, v.area)];
        const qint64 units = v.units();
        // The entry keeps the variable's position in the list, so it is meaningful only against a
        // list in the same order.
        run.entries.push_back({v.index, v.index + units, i});
        run.longest = qMax(run.longest, units);
    }
    for (auto &[key, run] : runs_)
        std::stable_sort(run.entries.begin(), run.entries.end(),
                         [](const Entry &a, const Entry &b) { return a.first < b.first; });
}

// Only reads cover variables; the run is the request's station and area.
const CoverageIndex::Run *CoverageIndex::runOf(const FrameFacts &request) const
{
    if (request.direction != orvex::ReadDirection || request.area < 0 ||
        request.area >= orvex::AreaCount)
        return nullptr;
    const auto found = runs_.find(keyOf(request.station, request.area));
    return found == runs_.end() ? nullptr : &found->second;
}

std::vector<CoverageIndex::Entry>::const_iterator CoverageIndex::lowerBound(const Run &run,
                                                                            qint64 first)
{
    // The caller passes the request start less the longest extent: with longest 4 and a read at
    // 10, entries from 6 on are candidates, as one at 5 ends by 9.
    return std::lower_bound(run.entries.begin(), run.entries.end(), first,
                            [](const Entry &e, qint64 value) { return e.first < value; });
}
