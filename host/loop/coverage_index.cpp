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

CoverageIndex::CoverageIndex(const QList<Variable> &variables, bool multiStation)
    : variables_(variables), multiStation_(multiStation)
{
    for (int i = 0; i < variables.size(); ++i) {
        const Variable &v = variables[i];
        if (v.area < 0 || v.area >= orvex::AreaCount)
            continue;
        byArea_[size_t(v.area)].push_back({v.index, i});
        longest_[size_t(v.area)] = qMax(longest_[size_t(v.area)], qint64(v.units()));
    }
    for (auto &entries : byArea_)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry &a, const Entry &b) { return a.first < b.first; });
}

void CoverageIndex::forEachCovered(const FrameFacts &request,
                                   const std::function<void(int)> &visit) const
{
    if (request.direction != orvex::ReadDirection || request.area < 0 ||
        request.area >= orvex::AreaCount)
        return;
    const auto &entries = byArea_[size_t(request.area)];
    const qint64 first = request.address;
    const qint64 end = first + qint64(request.count) * UnitsPerCount(request.area);
    // A variable starting before first - longest ends before first.
    const qint64 from = first - longest_[size_t(request.area)];
    auto it = std::lower_bound(entries.begin(), entries.end(), from,
                               [](const Entry &e, qint64 value) { return e.first < value; });
    for (; it != entries.end() && it->first < end; ++it) {
        if (RequestCovers(request, variables_[it->variable], multiStation_))
            visit(it->variable);
    }
}
