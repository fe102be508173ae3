// The plan of least wire time: for each station and area, the partition of
// the variables into read blocks whose exchanges take the least time on the
// line, found exactly by dynamic programming over the sorted variables.
//
// A variable longer than one read is cut into pieces from its start, each
// as long as one read may be (in a bit area: up to the byte boundary where
// the read's last byte ends); the pieces are then planned like variables of
// their own, and the plan is the least-time one over those pieces. The pieces
// are read by separate requests, so the values of such a variable may come
// from two moments of the station.
#ifndef ORVEX_PLANNER_WIRE_PLANNER_H
#define ORVEX_PLANNER_WIRE_PLANNER_H

#include "planning/planner/plan_types.h"

#include <QtCore/QSet>

namespace orvex {
namespace planner {

// The least-wire-time plan of the variables, leaving out those in excluded.
// Variables that cannot be read (area, station, start or length out of range)
// are left out too, each with a line in the plan's problems.
Plan PlanWireTime(const QList<PlannedVariable> &variables, const PlanLimits &limits,
                  const CostModel &cost, const QSet<int> &excluded = {});

// One request per variable (per piece of a long one), each just covering it.
// only: when not empty, the variables to plan; the others are left out.
Plan PlanOnePerVariable(const QList<PlannedVariable> &variables, const PlanLimits &limits,
                        const QSet<int> &only = {});

} // namespace planner
} // namespace orvex

#endif // ORVEX_PLANNER_WIRE_PLANNER_H
