// Each station's turnaround as the replies show it: what an exchange took
// beyond its characters on the wire (a line without a wire, a
// pseudo-terminal, has next to none), averaged, and handed to the planner
// when it moved by more than a character time since it was last handed.
#ifndef ORVEX_HOST_PLANNING_TURNAROUND_METER_H
#define ORVEX_HOST_PLANNING_TURNAROUND_METER_H

#include "loop/exchange_loop.h"
#include "planning/planner/plan_recovery.h"

#include <QtCore/QHash>

class TurnaroundMeter {
public:
    // A good reply to a read.
    void measure(const ExchangeRecord &record, const orvex::planner::CostModel &cost);
    // The means that moved since they were last taken, by station.
    QHash<int, qint64> takeMoved(const orvex::planner::CostModel &cost);
    // Hands the means that moved to the plan.
    void report(orvex::planner::PlanRecovery *recovery);

private:
    struct Turnaround {
        qint64 totalUs = 0;
        qint64 replies = 0;
        qint64 reportedUs = -1; // the mean last handed to the planner
    };
    QHash<int, Turnaround> stations_;
};

#endif // ORVEX_HOST_PLANNING_TURNAROUND_METER_H
