#include "loop/coverage_index.h"

#include <algorithm>

namespace {

qint64 UnitsPerCount(int area)
{
    return area == orvex::WordArea ? 1 : orvex::BitsPerByte;
}

} // namespace

bool RequestCovers(const FrameFacts &request, const Variable &variable, bool multiStation)
{
    if (request.direction != orvex::ReadDirection || request.area != variable.area)
        return false;
    if (multiStation && request.station != variable.station)
        return false;
    const qint64 first = request.address;
    const qint64 end = first + qint64(request.count) * UnitsPerCount(variable.area);
    const qint64 varFirst = variable.index;
    const qint64 varEnd = varFirst + variable.units();
    return first < varEnd && varFirst < end;
}

qint64 CoverageIndex::keyOf(int station, int area) const
{
    return (multiStation_ ? qint64(station) * orvex::AreaCount : 0) + area;
}

CoverageIndex::CoverageIndex(const QList<Variable> &variables, bool multiStation)
    : variables_(variables), multiStation_(multiStation)
{
    for (int i = 0; i < variables.size(); ++i) {
        const Variable &v = variables[i];
        if (v.area < 0 || v.area >= orvex::AreaCount)
            continue;
        Run &run = runs_[keyOf(v.station, v.area)];
        run.entries.push_back({v.index, i});
        run.longest = qMax(run.longest, qint64(v.units()));
    }
    for (auto &[key, run] : runs_)
        std::stable_sort(run.entries.begin(), run.entries.end(),
                         [](const Entry &a, const Entry &b) { return a.first < b.first; });
}

void CoverageIndex::forEachCovered(const FrameFacts &request,
                                   const std::function<void(int)> &visit) const
{
    if (request.direction != orvex::ReadDirection || request.area < 0 ||
        request.area >= orvex::AreaCount)
        return;
    const auto found = runs_.find(keyOf(request.station, request.area));
    if (found == runs_.end())
        return;
    const Run &run = found->second;
    const qint64 first = request.address;
    const qint64 end = first + qint64(request.count) * UnitsPerCount(request.area);
    // A variable starting before first - longest ends before first.
    const qint64 from = first - run.longest;
    auto it = std::lower_bound(run.entries.begin(), run.entries.end(), from,
                               [](const Entry &e, qint64 value) { return e.first < value; });
    for (; it != run.entries.end() && it->first < end; ++it) {
        if (RequestCovers(request, variables_[it->variable], multiStation_))
            visit(it->variable);
    }
}
