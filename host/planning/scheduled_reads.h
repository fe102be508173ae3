// The scan classes at work on the loop thread: each class's blocks, planned
// and mended by a plan recovery of its own (refused blocks split, bad
// variables read alone now and then, a new plan for a turnaround that
// moved), read in the order a deadline schedule gives.
//
// The driver is handed one block at a time as its cyclic list, the one the
// schedule picks; it serves writes and one-shot reads ahead of it as ever,
// so a write waits for the exchange on the wire at most. Once that block is
// read or given up, the next pick is declared, or an empty list when
// nothing is due. A scan is a round of the first (fastest) class.
//
// The load is priced again whenever a station's measured turnaround moves
// the plan: the periods are stretched (or eased back) to what the line
// carries at the measured times, as the plan at the start did with the
// estimate.
//
// Not thread-safe: the loop thread owns it, as it owns the driver's calls.
#ifndef ORVEX_HOST_PLANNING_SCHEDULED_READS_H
#define ORVEX_HOST_PLANNING_SCHEDULED_READS_H

#include "loop/deadline_schedule.h"
#include "loop/driver_api.h"
#include "loop/read_schedule.h"
#include "planning/planner/plan_recovery.h"
#include "planning/scan_classes.h"
#include "planning/turnaround_meter.h"

#include <QtCore/QSet>

#include <functional>
#include <memory>
#include <vector>

class ScheduledReads final : public ReadSchedule {
public:
    using Notice = std::function<void(const QString &)>;

    ScheduledReads(const DriverApi &api, const ComInfo &info, const orvex::planner::ClassPlan &plan,
                   const QList<orvex::planner::PlannedVariable> &variables,
                   const orvex::planner::PlanLimits &limits, const orvex::planner::CostModel &cost,
                   qint64 startUs, Notice notice);

    void beforeTurn(qint64 nowUs) override;
    int afterExchange(const ExchangeRecord &record, qint64 nowUs) override;
    void describe(orvex::Snapshot *snapshot) const override;

private:
    struct ClassAtWork {
        qint64 everyMs = 0;
        double runMs = 0;
        QList<orvex::planner::PlannedVariable>
            variables; // the class's own, as its blocks index them
        std::unique_ptr<orvex::planner::PlanRecovery> recovery;
        QList<orvex::planner::Block> round;
        QSet<quint64> refused; // blocks of the round already reported refused
    };
    QList<qint64> wireTimes(const QList<orvex::planner::Block> &blocks) const;
    void nextRound(int cls);
    void observe(ClassAtWork &c, const orvex::planner::Block &block, const ExchangeRecord &r);
    void restretch();

    const DriverApi &api_;
    const ComInfo &info_;
    orvex::planner::CostModel cost_;
    std::vector<ClassAtWork> classes_;
    std::unique_ptr<DeadlineSchedule> schedule_;
    TurnaroundMeter turnaround_;
    Notice notice_;
    double utilisation_ = 0;
    double stretch_ = 1;
    double carried_ = orvex::planner::CarriedShare(false);
    bool warned_ = false;
    BlockPick atDriver_; // the block declared and not concluded yet
    quint64 atDriverKey_ = 0;
    bool listEmpty_ = false;
};

#endif // ORVEX_HOST_PLANNING_SCHEDULED_READS_H
