#include "planning/planner/plan_recovery.h"

#include "planning/planner/wire_planner.h"

#include <algorithm>

namespace orvex {
namespace planner {

namespace {
// A turnaround that moved by more than planned / TurnaroundShare re-plans.
constexpr qint64 TurnaroundShare = 4;

// A late refusal of a read already split adds nothing.
void AddCut(StationLimits &limits, int area, int position)
{
    for (const CutPoint &c : limits.cuts) {
        if (c.area == area && c.position == position)
            return;
    }
    limits.cuts.append(CutPoint{area, position});
}

QString UnitsText(int area, int first, int end)
{
    const QString range = end - first == 1 ? QString::number(first)
                                           : QStringLiteral("%1\u2013%2").arg(first).arg(end - 1);
    return AreaUnitsName(area) + QLatin1Char(' ') + range;
}
} // namespace

QString AreaUnitsName(int area)
{
    switch (area) {
    case InputBitArea:
        return QStringLiteral("inputs");
    case CoilArea:
        return QStringLiteral("coils");
    case AuxBitArea:
        return QStringLiteral("bits");
    default:
        return QStringLiteral("words");
    }
}

PlanRecovery::PlanRecovery(QList<PlannedVariable> variables, PlanLimits limits, CostModel cost,
                           std::optional<Plan> first)
    : variables_(std::move(variables)), limits_(std::move(limits)), cost_(std::move(cost))
{
    if (first)
        plan_ = std::move(*first);
    else
        replan();
}

void PlanRecovery::replan()
{
    QSet<int> bad;
    for (auto b = badSince_.constBegin(); b != badSince_.constEnd(); ++b)
        bad.insert(b.key());
    plan_ = PlanWireTime(variables_, limits_, cost_, bad);
}

QList<Block> PlanRecovery::nextScan()
{
    ++scan_;
    QList<Block> blocks = plan_.blocks;
    QSet<int> due;
    for (auto b = badSince_.constBegin(); b != badSince_.constEnd(); ++b) {
        if (scan_ > b.value() && (scan_ - b.value()) % BadReadInterval == 0)
            due.insert(b.key());
    }
    if (!due.isEmpty())
        blocks.append(PlanOnePerVariable(variables_, limits_, due).blocks);
    return blocks;
}

// The good variables of the block, clipped to what the block reads, sorted.
QList<PlanRecovery::Range> PlanRecovery::RangesIn(const Block &block) const
{
    QList<Range> ranges;
    for (int id : block.variables) {
        if (id < 0 || id >= int(variables_.size()) || isBad(id))
            continue;
        const PlannedVariable &v = variables_[id];
        const int start = qMax(v.start, block.firstUnit());
        const int end = qMin(v.start + v.length, block.endUnit());
        if (v.station == block.station && v.area == block.area && start < end)
            ranges.append(Range{start, end, id});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    return ranges;
}

RefusalOutcome PlanRecovery::refused(Block block, int exceptionCode)
{
    if (exceptionCode != IllegalDataAddress && exceptionCode != IllegalDataValue)
        return {};
    const QList<Range> ranges = RangesIn(block);
    if (ranges.isEmpty())
        return {};
    // Gaps first: the places between variables where nothing is read for
    // them (in a bit area, whole bytes); failing those, every boundary
    // between two variables that do not overlap.
    QList<int> gaps;
    QList<int> boundaries;
    int reach = ranges.first().end;
    for (int k = 1; k < ranges.size(); ++k) {
        const Range &r = ranges[k];
        if (r.start >= reach) {
            boundaries.append(reach);
            const bool wholeBytes =
                !IsBitArea(block.area) || r.start / BitsPerByte > (reach - 1) / BitsPerByte + 1;
            if (r.start > reach && wholeBytes)
                gaps.append(reach);
        }
        reach = qMax(reach, r.end);
    }
    if (!gaps.isEmpty())
        return splitAt(block, gaps);
    if (!boundaries.isEmpty())
        return splitAt(block, boundaries);
    return markBad(block, ranges, exceptionCode);
}

RefusalOutcome PlanRecovery::splitAt(const Block &block, const QList<int> &cuts)
{
    StationLimits &station = limits_.edit(block.station);
    for (int position : cuts)
        AddCut(station, block.area, position);
    replan();
    return RefusalOutcome{
        true, once(QStringLiteral("station %1: %2 refused as one read; reading them apart")
                       .arg(block.station)
                       .arg(UnitsText(block.area, block.firstUnit(), block.endUnit())))};
}

RefusalOutcome PlanRecovery::markBad(const Block &block, const QList<Range> &ranges,
                                     int exceptionCode)
{
    StationLimits &station = limits_.edit(block.station);
    QStringList names;
    for (const Range &r : ranges) {
        if (badSince_.contains(r.id))
            continue;
        const PlannedVariable &v = variables_[r.id];
        badSince_.insert(r.id, scan_);
        // Nothing else may read across the variable's units.
        AddCut(station, v.area, v.start);
        AddCut(station, v.area, v.start + v.length);
        names.append(
            QStringLiteral("%1 (%2)").arg(v.name, UnitsText(v.area, v.start, v.start + v.length)));
    }
    if (names.isEmpty())
        return {};
    replan();
    return RefusalOutcome{
        true, once(QStringLiteral("station %1: %2: %3; read alone every %4th scan")
                       .arg(block.station)
                       .arg(names.join(QStringLiteral(", ")), ExceptionName(exceptionCode))
                       .arg(BadReadInterval))};
}

QString PlanRecovery::once(const QString &message)
{
    if (shown_.contains(message))
        return QString();
    shown_.insert(message);
    return message;
}

void PlanRecovery::measuredTurnaround(int station, qint64 meanUs)
{
    measured_.insert(station, qMax<qint64>(0, meanUs));
}

bool PlanRecovery::replanIfTurnaroundMoved()
{
    bool moved = false;
    for (auto m = measured_.constBegin(); m != measured_.constEnd(); ++m) {
        const qint64 planned = cost_.turnaroundUs(m.key());
        if (qAbs(m.value() - planned) * TurnaroundShare > planned) {
            cost_.measuredTurnaroundUs.insert(m.key(), m.value());
            moved = true;
        }
    }
    if (moved)
        replan();
    return moved;
}

} // namespace planner
} // namespace orvex
