/*
 * Prices a line, gathers from the declared variables what the two planners need, and renders the
 * plans as text or JSON. choice() collects variables, limits and cost for the wire planner, and
 * classPlan() adds the periods to them. Whatever goes through dryRun() works on the driver itself
 * and ends by declaring the list again, which also renews declaredBlocks in the shared set; the
 * const methods make no dry run.
 */
#include "kit/plan_service.h"

#include "planning/planned_blocks.h"
#include "planning/station_limits.h"

namespace orvex {
namespace kit {

planner::CostModel CostOf(const LineSettings &line, const DriverSettings &driver,
                          const PlannerSettings &planner)
{
    planner::CostModel cost;
    cost.baud = line.baud;
    cost.parity = line.parity != 'N';
    cost.stopBits = line.stopBits;
    cost.framing = driver.sumFraming ? SumFraming : CrcFraming;
    // Widened before the multiplication, so that the product in microseconds is formed in 64 bits.
    cost.turnaroundEstimateUs = qint64(planner.turnaroundEstimateMs) * MicrosecondsPerMs;
    return cost;
}

PlanSettings PlanSettingsOf(const DriverSettings &driver, const VariableSet &variables,
                            const planner::CostModel &cost)
{
    PlanSettings s;
    s.cost = cost;
    s.maxBlock = driver.maxBlock;
    s.sumFraming = driver.sumFraming;
    s.multiStation = variables.multiStation;
    // A pointer, not a copy: the variable set has to outlive these settings.
    s.maps = &variables.maps;
    return s;
}

PlanChoice PlanService::choice(const LineSettings &line) const
{
    const DriverSettings &driver = driver_.settings();
    PlanChoice c;
    c.wire = planner_.kind == PlannerSettings::Kind::Wire;
    c.variables = ToPlannedVariables(variables_.variables, variables_.multiStation, driver.station);
    // The limits are worked out from the planned variables, so c.variables must be filled first.
    c.limits =
        PlanLimitsFor(c.variables, driver.maxBlock, variables_.stationRules, variables_.maps);
    c.cost = CostOf(line, driver, planner_);
    return c;
}

qint64 PlanService::defaultEveryMs(const LineSettings &line) const
{
    // Zero is a setting too and is returned as it stands; only a negative value leaves the choice
    // to the line's kind.
    if (planner_.everyMs >= 0)
        return planner_.everyMs;
    // Nothing paces a TCP peer: polled flat out it would take every cycle
    // the device has to spare.
    const bool tcp =
        line.kind == LineSettings::Kind::Tcp || line.kind == LineSettings::Kind::ModbusTcp;
    return tcp ? PlannerSettings::TcpDefaultEveryMs : 0;
}

planner::ClassPlan PlanService::classPlan(const PlanChoice &c, const LineSettings &line) const
{
    const qint64 fallback = defaultEveryMs(line);
    QList<qint64> periods;
    // The periods go with c.variables by position, so c must come from this same list and both
    // must leave out what is not polled. With a fallback of 500, three variables at 100,
    // write-only and 0 give the periods 100 and 500.
    for (const Variable &v : variables_.variables) {
        if (v.polled) // as ToPlannedVariables takes them
            periods.append(v.everyMs > 0 ? v.everyMs : fallback);
    }
    return planner::PlanClasses(c.variables, periods, c.limits, c.cost);
}

QJsonObject PlanService::capacityJson(const LineSettings &line) const
{
    const PlanChoice c = choice(line);
    if (!c.wire)
        return {};
    return planner::CapacityJson(classPlan(c, line), c.variables);
}

QString PlanService::periodWithoutWirePlan() const
{
    if (planner_.kind == PlannerSettings::Kind::Wire)
        return QString();
    // A setting of zero or below asks for no period and passes.
    if (planner_.everyMs > 0)
        return QStringLiteral("scan classes are read in the wire planner's blocks: a period "
                              "needs the wire planner, not the driver's merge");
    // The first variable with a period is enough to refuse, and only that one is named.
    for (const Variable &v : variables_.variables) {
        if (v.everyMs > 0)
            return QStringLiteral("\"%1\" has a period (\"every\"): scan classes are read in "
                                  "the wire planner's blocks, not the driver's merge")
                .arg(v.name);
    }
    return QString();
}

PlanSettings PlanService::settingsFor(const LineSettings &line) const
{
    return PlanSettingsOf(driver_.settings(), variables_,
                          CostOf(line, driver_.settings(), planner_));
}

// The dry run counted good exchanges and poured zeros into the image:
// declaring the list again starts the real run afresh, and the zeros are
// never shown (a value shows only after a real read).
Plan PlanService::dryRun(const LineSettings &line)
{
    const Plan plan = DryRunPlan(driver_.api(), variables_.variables, settingsFor(line));
    variables_.redeclare(driver_);
    return plan;
}

QStringList PlanService::driverPlanText(const LineSettings &line)
{
    return FormatPlan(dryRun(line), variables_.variables, settingsFor(line));
}

QJsonObject PlanService::driverPlanJson(const LineSettings &line)
{
    return PlanJson(dryRun(line), variables_.variables, settingsFor(line));
}

QStringList PlanService::comparison(const LineSettings &line)
{
    const PlanChoice c = choice(line);
    QStringList lines = ComparePlans(dryRun(line), c);
    // Scan classes belong to the wire planner, so their capacity is left out under the driver's
    // merge.
    if (c.wire)
        lines.append(planner::CapacityText(classPlan(c, line)));
    return lines;
}

QJsonObject PlanService::chosenPlanJson(const LineSettings &line)
{
    const PlanChoice c = choice(line);
    const Plan driverPlan = dryRun(line);
    return c.wire ? wirePlanJson(c, line) : ChosenPlanJson(driverPlan, c);
}

QJsonObject PlanService::wirePlanJson(const PlanChoice &c, const LineSettings &line) const
{
    // An empty driver's plan is handed over in place of a dry run, so the driver's list and image
    // stay as they are.
    QJsonObject plan = ChosenPlanJson(Plan(), c);
    plan[QLatin1String("capacity")] = planner::CapacityJson(classPlan(c, line), c.variables);
    return plan;
}

} // namespace kit
} // namespace orvex
