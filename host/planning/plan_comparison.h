// --plan with the wire-time planner: the driver's merge and the planner's
// blocks side by side (requests, wire bytes, wire time at the line's baud),
// the chosen plan's requests, and the chosen plan as one JSON object.
#ifndef ORVEX_HOST_PLANNING_PLAN_COMPARISON_H
#define ORVEX_HOST_PLANNING_PLAN_COMPARISON_H

#include "planning/driver_plan.h"
#include "planning/planner/plan_types.h"

#include <QtCore/QJsonObject>

struct PlanChoice {
    bool wire = true; // the wire-time planner's blocks, else the driver's merge
    QList<orvex::planner::PlannedVariable> variables;
    orvex::planner::PlanLimits limits;
    orvex::planner::CostModel cost;
};

QStringList ComparePlans(const Plan &driverPlan, const PlanChoice &choice);
QJsonObject ChosenPlanJson(const Plan &driverPlan, const PlanChoice &choice);

#endif // ORVEX_HOST_PLANNING_PLAN_COMPARISON_H
