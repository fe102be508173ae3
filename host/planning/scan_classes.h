// Scan classes: the variables grouped by period, each group planned in
// blocks of least wire time, and what the line can carry of them.
//
// A class reads its blocks once per period. The load of a class is the wire
// time of one round over its period; the line's utilisation is the sum over
// the classes with a period. A slower class's variables of one station are
// read with a faster class's blocks when that costs the line less time per
// second than reading them apart (a few registers beside a fast block are
// cheaper read along than fetched by an exchange of their own); they are
// then read at the faster rate, which only makes them fresher.
//
// Beyond what the line carries no schedule meets every period: every period
// is stretched by the same factor, so that each class keeps its share of the
// line and none is starved. The line is never planned full (MaxShare):
// exchanges take a little longer than priced (the host's own time between
// them, a late reply), a block held back for a class about to be due leaves
// the line idle meanwhile, and on a full line the slowest class would bear
// all of that. A class without a period (as fast as the wire) runs in the time
// the others leave; it is kept at least FreeShare of the line.
#ifndef ORVEX_HOST_PLANNING_SCAN_CLASSES_H
#define ORVEX_HOST_PLANNING_SCAN_CLASSES_H

#include "planning/planner/plan_types.h"

#include <QtCore/QJsonObject>

#include <optional>

namespace orvex {
namespace planner {

constexpr double MaxShare = 0.9;
constexpr double FreeShare = 0.1;

// The share of the line the classes with a period may take.
inline double CarriedShare(bool freeClass)
{
    return freeClass ? MaxShare - FreeShare : MaxShare;
}

struct ScanClass {
    qint64 everyMs = 0;     // as configured; 0: as fast as the wire
    QList<int> variables;   // the planned variables it reads, its own and those read along
    QList<int> readAlong;   // of those, the ones of slower classes
    QList<Block> blocks;    // indices into the planned variables of the whole plan
    double wireUs = 0;      // one round of its blocks
    double stretchedMs = 0; // the period it runs at (everyMs times the stretch)
    double utilisation = 0; // wireUs over the stretched period; 0 without a period
    double worstAgeMs = 0;  // the oldest a value of it can be between two reads
};

struct ClassPlan {
    QList<ScanClass> classes; // by period, the one without first
    QStringList problems;     // variables that cannot be read, one line each
    double utilisation = 0;   // of the classes with a period, at their configured periods
    double stretch = 1;       // the factor every period is run at; 1 within capacity
    bool overCapacity() const { return stretch > 1; }
    // One class, without a period: the plain scan, as fast as the wire.
    bool freeRunningOnly() const { return classes.size() == 1 && classes.first().everyMs == 0; }
};

// The plan of all variables read as fast as the wire, when the class plan
// of variableCount variables is that one class holding every one of them:
// the same plan PlanWireTime makes of them.
std::optional<Plan> FreeRunningPlan(const ClassPlan &plan, int variableCount);

// periods: one per planned variable, in ms (0: as fast as the wire).
ClassPlan PlanClasses(const QList<PlannedVariable> &variables, const QList<qint64> &periods,
                      const PlanLimits &limits, const CostModel &cost);

// The wire-time plan of some of the variables, its blocks naming them by
// their index in variables.
Plan PlanSubset(const QList<PlannedVariable> &variables, const QList<int> &ids,
                const PlanLimits &limits, const CostModel &cost);

// The capacity as --plan and /api/plan show it: {"utilisation", "stretch",
// "classes": [{"every", "every_ms", "run_ms", "wire_ms", "utilisation",
// "worst_age_ms", "requests", "variables": [names], "read_along": [names]}]}.
QJsonObject CapacityJson(const ClassPlan &plan, const QList<PlannedVariable> &variables);
// The same in lines of text, and the warning of a load over capacity.
QStringList CapacityText(const ClassPlan &plan);
QString OverCapacityWarning(const ClassPlan &plan);

} // namespace planner
} // namespace orvex

#endif // ORVEX_HOST_PLANNING_SCAN_CLASSES_H
