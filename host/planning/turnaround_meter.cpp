#include "planning/turnaround_meter.h"

using orvex::planner::CostModel;

void TurnaroundMeter::measure(const ExchangeRecord &r, const CostModel &cost)
{
    const double characterUs = double(cost.bitsPerCharacter()) * 1e6 / double(cost.baud);
    const qint64 wireUs = qint64(characterUs * double(r.frame.requestLength + r.received));
    Turnaround &t = stations_[r.frame.station];
    t.totalUs += qMax<qint64>(0, r.doneUs - r.sentUs - wireUs);
    ++t.replies;
}

QHash<int, qint64> TurnaroundMeter::takeMoved(const CostModel &cost)
{
    // A change of less than a character time is jitter, not a station that
    // answers slower; near zero a quarter of the planned value is less than that.
    const qint64 characterUs = cost.bitsPerCharacter() * MicrosecondsPerSecond / cost.baud;
    QHash<int, qint64> moved;
    for (auto t = stations_.begin(); t != stations_.end(); ++t) {
        if (t.value().replies == 0)
            continue;
        const qint64 mean = t.value().totalUs / t.value().replies;
        if (t.value().reportedUs >= 0 && qAbs(mean - t.value().reportedUs) < characterUs)
            continue;
        t.value().reportedUs = mean;
        moved.insert(t.key(), mean);
    }
    return moved;
}

void TurnaroundMeter::report(orvex::planner::PlanRecovery *recovery)
{
    const QHash<int, qint64> moved = takeMoved(recovery->cost());
    for (auto m = moved.constBegin(); m != moved.constEnd(); ++m)
        recovery->measuredTurnaround(m.key(), m.value());
}
