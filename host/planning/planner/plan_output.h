// A plan as the host shows it: one JSON object for --plan --json, and two
// plans side by side as text.
#ifndef ORVEX_PLANNER_PLAN_OUTPUT_H
#define ORVEX_PLANNER_PLAN_OUTPUT_H

#include "planning/planner/plan_types.h"

#include <QtCore/QJsonObject>

namespace orvex {
namespace planner {

// {"planner": planner, "baud": ..., "requests": [{"station", "area",
//  "address", "count", "variables": [names]}], "wire_time_us": ...}
// with the blocks in request form and the wire time in whole microseconds.
QJsonObject PlanToJson(const QString &planner, const QList<Block> &blocks,
                       const QList<PlannedVariable> &variables, const CostModel &cost);

struct NamedFigures {
    QString name;
    PlanFigures figures;
};

// Lines of a table: a header naming the plans, then requests, wire bytes and
// wire time per scan at the baud rate, one column per plan.
QStringList SideBySide(const NamedFigures &left, const NamedFigures &right, int baud);

} // namespace planner
} // namespace orvex

#endif // ORVEX_PLANNER_PLAN_OUTPUT_H
