// The wire-time plan at work on the loop thread: it declares the planner's
// blocks as the driver's cyclic read list, reads the replies to them for
// refusals (Modbus exceptions 2 and 3) and for each station's turnaround,
// and at each scan boundary declares the list anew when the next scan's
// blocks differ: a refused block split, a bad variable's turn to be read
// alone (or its turn over), a plan made again for a turnaround that moved.
//
// Not thread-safe: the loop thread owns it, as it owns the driver's calls.
#ifndef ORVEX_HOST_PLANNING_PLANNED_READS_H
#define ORVEX_HOST_PLANNING_PLANNED_READS_H

#include "loop/driver_api.h"
#include "loop/exchange_loop.h"
#include "planning/planner/plan_recovery.h"
#include "planning/turnaround_meter.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <functional>

class LoopRunner;

class PlannedReads {
public:
    using Notice = std::function<void(const QString &)>;

    // first: the plan already made of these variables, if any.
    PlannedReads(const DriverApi &api, const ComInfo &info,
                 QList<orvex::planner::PlannedVariable> variables,
                 orvex::planner::PlanLimits limits, orvex::planner::CostModel cost, Notice notice,
                 std::optional<orvex::planner::Plan> first = std::nullopt);

    // Hooks itself into the runner: observe() after each exchange,
    // atScanBoundary() at each scan end, notices with the snapshots.
    // Then start() declares the first scan's blocks and returns how many.
    int start();
    void attach(LoopRunner &runner);

    void observe(const ExchangeRecord &record);
    // LoopRunner::NoNewList, or the number of blocks declared anew.
    int atScanBoundary();

    const orvex::planner::PlanRecovery &recovery() const { return recovery_; }

private:
    int declare(const QList<orvex::planner::Block> &blocks);
    // On the notice channel and with the next snapshot.
    void say(const QString &text);

    const DriverApi &api_;
    const ComInfo &info_;
    QList<orvex::planner::PlannedVariable> variables_;
    orvex::planner::PlanRecovery recovery_;
    Notice notice_;
    LoopRunner *runner_ = nullptr;
    QList<orvex::planner::Block> declared_;
    QHash<quint64, int> byKey_; // request key -> index in declared_
    QSet<quint64> refusedKeys_; // blocks of the declared list already reported refused
    TurnaroundMeter turnaround_;
};

#endif // ORVEX_HOST_PLANNING_PLANNED_READS_H
