// Keeping a plan readable when stations refuse some of its reads.
//
// Many devices refuse a read that spans registers they do not map (exception
// 2, illegal data address; some answer 3). A merged block over such a hole
// would never be read again, so a refused block that bridges gaps is split at
// them for good: the gaps become cut points of its station, and the station
// is planned again. A block without gaps but of several variables is split
// between its variables the same way. A variable refused on its own is bad:
// the planner keeps it out of merged blocks and every other block from
// reading across it, and it is read alone only every BadReadInterval-th scan.
//
// Not thread-safe: the loop thread that reads the replies owns it.
//
// The plan also follows the stations' turnaround: the caller reports the
// measured mean response time, and at a scan boundary asks whether any moved
// by more than a quarter from the value planned with; if so the plan is made
// again with the measured values.
#ifndef ORVEX_PLANNER_PLAN_RECOVERY_H
#define ORVEX_PLANNER_PLAN_RECOVERY_H

#include "planning/planner/plan_types.h"

#include "modbus/modbus_codes.h"

#include <QtCore/QMap>
#include <QtCore/QSet>

#include <optional>

namespace orvex {
namespace planner {

// Modbus exception codes that say the read itself is not served.
constexpr int IllegalDataAddress = ExceptionCodes::IllegalDataAddress;
constexpr int IllegalDataValue = ExceptionCodes::IllegalDataValue;

struct RefusalOutcome {
    bool replanned = false;
    QString message; // shown once per refused range; empty when already shown or nothing changed
};

class PlanRecovery {
public:
    static constexpr int BadReadInterval = RefusedReadInterval;

    // first: the plan of these very variables, limits and cost when one was
    // made already; else it is made here.
    PlanRecovery(QList<PlannedVariable> variables, PlanLimits limits, CostModel cost,
                 std::optional<Plan> first = std::nullopt);

    // The merged plan of the variables still good.
    const Plan &plan() const { return plan_; }
    const PlanLimits &limits() const { return limits_; }
    const CostModel &cost() const { return cost_; }
    bool isBad(int id) const { return badSince_.contains(id); }

    // The requests of the next scan: the plan, and the bad variables alone
    // when their turn has come. Counts the scan.
    QList<Block> nextScan();

    // A station answered the block with a Modbus exception. The block is
    // taken by value: it may well be one of plan()'s, which a re-plan replaces.
    RefusalOutcome refused(Block block, int exceptionCode);

    void measuredTurnaround(int station, qint64 meanUs);
    // At a scan boundary: plans again when a station's measured turnaround
    // lies more than a quarter away from the one the plan was made with.
    bool replanIfTurnaroundMoved();

private:
    struct Range {
        int start;
        int end;
        int id;
    };
    QList<Range> RangesIn(const Block &block) const;
    RefusalOutcome splitAt(const Block &block, const QList<int> &cuts);
    RefusalOutcome markBad(const Block &block, const QList<Range> &ranges, int exceptionCode);
    QString once(const QString &message);
    void replan();

    QList<PlannedVariable> variables_;
    PlanLimits limits_;
    CostModel cost_;
    Plan plan_;
    QMap<int, qint64> measured_;
    QMap<int, qint64> badSince_; // variable -> scan it was marked in
    QSet<QString> shown_;
    qint64 scan_ = 0;
};

// "words", "coils", ... as the host's views name the areas.
QString AreaUnitsName(int area);

} // namespace planner
} // namespace orvex

#endif // ORVEX_PLANNER_PLAN_RECOVERY_H
