// Both plans of the declared variables for a line: the driver's merge by a
// dry run and the wire planner's, priced by one cost model of the line.
// Each dry run declares the driver's list anew afterwards.
#ifndef ORVEX_KIT_PLAN_SERVICE_H
#define ORVEX_KIT_PLAN_SERVICE_H

#include "kit/driver_session.h"
#include "kit/variable_set.h"
#include "planning/driver_plan.h"
#include "planning/plan_comparison.h"
#include "planning/scan_classes.h"

#include <orvex/line_types.h>

namespace orvex {
namespace kit {

// The line's price of a request, for both plans alike.
planner::CostModel CostOf(const LineSettings &line, const DriverSettings &driver,
                          const PlannerSettings &planner);
PlanSettings PlanSettingsOf(const DriverSettings &driver, const VariableSet &variables,
                            const planner::CostModel &cost);

class PlanService {
public:
    PlanService(DriverSession &driver, VariableSet &variables, const PlannerSettings &planner)
        : driver_(driver), variables_(variables), planner_(planner)
    {
    }

    // What the wire-time planner is given: the variables, each station's
    // limits and the line's price of a request.
    PlanChoice choice(const LineSettings &line) const;

    // The scan classes of the wire plan: each variable at its period, the
    // others at the settings' (by the line's kind when not given).
    planner::ClassPlan classPlan(const PlanChoice &choice, const LineSettings &line) const;
    // With the wire planner, the classes' capacity; empty with the driver's merge.
    QJsonObject capacityJson(const LineSettings &line) const;
    // A period asked for that the driver's merge cannot keep; empty when none.
    QString periodWithoutWirePlan() const;

    QStringList driverPlanText(const LineSettings &line);
    QJsonObject driverPlanJson(const LineSettings &line);
    QStringList comparison(const LineSettings &line);
    QJsonObject chosenPlanJson(const LineSettings &line);
    // The wire planner's plan of that choice with its scan classes' capacity.
    QJsonObject wirePlanJson(const PlanChoice &choice, const LineSettings &line) const;

private:
    Plan dryRun(const LineSettings &line);
    qint64 defaultEveryMs(const LineSettings &line) const;
    PlanSettings settingsFor(const LineSettings &line) const;

    DriverSession &driver_;
    VariableSet &variables_;
    const PlannerSettings &planner_;
};

} // namespace kit
} // namespace orvex

#endif // ORVEX_KIT_PLAN_SERVICE_H
