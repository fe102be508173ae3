#include "planning/planner/wire_planner.h"

#include "planning/planner/variable_pieces.h"
#include "planning/planner/wire_cost.h"

#include <algorithm>
#include <vector>

namespace orvex {
namespace planner {

namespace {

// A piece that takes part in the partition, with the pieces nested inside it:
// any block that reads it reads them too, so they never decide anything.
struct Item {
    int start = 0;
    int end = 0;
    QVector<int> ids;
};

// Sorted by start and, among equal starts, longest first; a piece within the
// last kept item joins it. The kept items then rise strictly in start and end.
QVector<Item> KeptItems(QVector<Piece> pieces)
{
    std::sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    QVector<Item> items;
    for (const Piece &p : pieces) {
        if (!items.isEmpty() && p.end <= items.last().end)
            items.last().ids.append(p.id);
        else
            items.append(Item{p.start, p.end, {p.id}});
    }
    return items;
}

// The unread units between two neighbours: words, or whole bytes without a
// variable's bit.
int GapUnits(int area, const Item &before, const Item &after)
{
    if (IsBitArea(area))
        return qMax(0, AlignDown(area, after.start) / BitsPerByte -
                           AlignUp(area, before.end) / BitsPerByte);
    return qMax(0, after.start - before.end);
}

QVector<int> CutsOf(const StationLimits &limits, int area)
{
    QVector<int> cuts;
    for (const CutPoint &c : limits.cuts) {
        if (c.area == area)
            cuts.append(c.position);
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// joinable[k]: items k-1 and k may lie in one block.
QVector<bool> Joinable(int area, const QVector<Item> &items, const StationLimits &limits)
{
    const QVector<int> cuts = CutsOf(limits, area);
    QVector<bool> joinable(items.size(), true);
    for (int k = 1; k < items.size(); ++k) {
        const Item &before = items[k - 1];
        const Item &after = items[k];
        bool cut = false;
        if (after.start >= before.end) {
            const auto c = std::lower_bound(cuts.begin(), cuts.end(), before.end);
            cut = c != cuts.end() && *c <= after.start;
        }
        joinable[k] = !cut && limits.allowsGap(GapUnits(area, before, after));
    }
    return joinable;
}

// The price of a read grows by the same ticks with each word or byte it
// counts: base + perCount x count.
struct LinearPrice {
    qint64 base;
    qint64 perCount;
};

LinearPrice PriceOf(const CostModel &cost, int station, int area)
{
    const qint64 base = ExchangeTicks(cost, station, area, 0);
    return LinearPrice{base, ExchangeTicks(cost, station, area, 1) - base};
}

// The aligned bounds of a block, in request-form counts from unit 0.
int CountsBefore(int area, int unit)
{
    return IsBitArea(area) ? AlignDown(area, unit) / BitsPerByte : unit;
}
int CountsTo(int area, int unit)
{
    return IsBitArea(area) ? AlignUp(area, unit) / BitsPerByte : unit;
}

// least[j]: the least ticks to read items 0..j-1, where a run i..j-1 is one
// block from the aligned start of item i to the aligned end of item j-1 (the
// ends rise with the starts). Its price splits into a part of i,
// least[i] - perCount x countsBefore(i), and a part of j, so least[j] is the
// smallest part of i over the runs allowed to end at j plus the part of j.
// The allowed starts form a range [lo, j-1] whose lo only moves right as j
// grows (a longer reach or a later unjoinable pair can only narrow it), so a
// queue of candidates with rising parts gives each minimum in constant time.
std::vector<int> RunStarts(int station, int area, const QVector<Item> &items,
                           const StationLimits &limits, const CostModel &cost)
{
    const int n = int(items.size());
    const int countLimit = limits.countLimit(area);
    const QVector<bool> joinable = Joinable(area, items, limits);
    const LinearPrice price = PriceOf(cost, station, area);
    std::vector<qint64> least(size_t(n) + 1, 0);
    std::vector<qint64> partOf(size_t(n), 0);
    std::vector<int> runStart(size_t(n) + 1, 0);
    std::vector<int> queue(size_t(n), 0); // candidate starts, parts rising from head to tail
    int head = 0;
    int tail = 0;
    int lo = 0;
    for (int j = 1; j <= n; ++j) {
        const int i = j - 1;
        const size_t at = size_t(i);
        partOf[at] = least[at] - price.perCount * CountsBefore(area, items[i].start);
        while (tail > head && partOf[size_t(queue[size_t(tail - 1)])] >= partOf[at])
            --tail;
        queue[size_t(tail++)] = i;
        if (!joinable[i])
            lo = qMax(lo, i);
        const int end = CountsTo(area, items[i].end);
        while (end - CountsBefore(area, items[lo].start) > countLimit)
            ++lo;
        while (queue[size_t(head)] < lo)
            ++head;
        const int best = queue[size_t(head)];
        runStart[size_t(j)] = best;
        least[size_t(j)] = partOf[size_t(best)] + price.base + price.perCount * end;
    }
    return runStart;
}

Block BlockOf(int station, int area, const QVector<Item> &items, int first, int last)
{
    Block b;
    b.station = station;
    b.area = area;
    b.address = AlignDown(area, items[first].start);
    b.count = CountOf(area, items[first].start, items[last].end);
    for (int k = first; k <= last; ++k) {
        for (int id : items[k].ids)
            b.variables.append(id);
    }
    std::sort(b.variables.begin(), b.variables.end());
    b.variables.erase(std::unique(b.variables.begin(), b.variables.end()), b.variables.end());
    return b;
}

void PlanGroup(const GroupKey &key, const QVector<Piece> &pieces, const PlanLimits &limits,
               const CostModel &cost, QList<Block> *blocks)
{
    const int station = key.first;
    const int area = key.second;
    const QVector<Item> items = KeptItems(pieces);
    const std::vector<int> runStart = RunStarts(station, area, items, limits.of(station), cost);
    QList<Block> group;
    for (int j = int(items.size()); j > 0; j = runStart[size_t(j)])
        group.prepend(BlockOf(station, area, items, runStart[size_t(j)], j - 1));
    blocks->append(group);
}

} // namespace

Plan PlanWireTime(const QList<PlannedVariable> &variables, const PlanLimits &limits,
                  const CostModel &cost, const QSet<int> &excluded)
{
    Plan plan;
    const QString problem = cost.problem();
    if (!problem.isEmpty()) {
        plan.problems.append(problem);
        return plan;
    }
    const Groups groups = GroupPieces(
        variables, limits, [&](int id) { return !excluded.contains(id); }, &plan.problems);
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
        PlanGroup(g.key(), g.value(), limits, cost, &plan.blocks);
    return plan;
}

Plan PlanOnePerVariable(const QList<PlannedVariable> &variables, const PlanLimits &limits,
                        const QSet<int> &only)
{
    Plan plan;
    const Groups groups = GroupPieces(
        variables, limits, [&](int id) { return only.isEmpty() || only.contains(id); },
        &plan.problems);
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        for (const Piece &p : g.value()) {
            Block b;
            b.station = g.key().first;
            b.area = g.key().second;
            b.address = AlignDown(b.area, p.start);
            b.count = CountOf(b.area, p.start, p.end);
            b.variables = {p.id};
            plan.blocks.append(b);
        }
    }
    return plan;
}

} // namespace planner
} // namespace orvex
