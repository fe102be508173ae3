#include "planning/plan_comparison.h"

#include "planning/planner/plan_output.h"
#include "planning/planner/plan_recovery.h"
#include "planning/planner/wire_cost.h"
#include "planning/planner/wire_planner.h"

using namespace orvex::planner;

namespace {

const QString DriverName = QStringLiteral("driver");
const QString WireName = QStringLiteral("wire");

QString RequestLine(const Block &b, const QList<PlannedVariable> &variables)
{
    QStringList names;
    for (int id : b.variables)
        names.append(variables.value(id).name);
    const QString unit =
        orvex::IsBitArea(b.area) ? QStringLiteral("bytes") : QStringLiteral("words");
    return QStringLiteral("  station %1 %2 from %3, %4 %5: %6")
        .arg(b.station)
        .arg(AreaUnitsName(b.area))
        .arg(b.address)
        .arg(b.count)
        .arg(unit, names.join(QStringLiteral(", ")));
}

} // namespace

QStringList ComparePlans(const ::Plan &driverPlan, const PlanChoice &choice)
{
    const orvex::planner::Plan wire = PlanWireTime(choice.variables, choice.limits, choice.cost);
    const NamedFigures driver{DriverName, PriceBlocks(DriverBlocks(driverPlan), choice.cost)};
    const NamedFigures planned{WireName, PriceBlocks(wire.blocks, choice.cost)};
    QStringList lines{
        QStringLiteral("both plans with each station's turnaround, %1 ms until measured:")
            .arg(double(choice.cost.turnaroundEstimateUs) / double(MicrosecondsPerMs))};
    lines.append(SideBySide(driver, planned, choice.cost.baud));
    if (choice.wire) {
        lines.append(QStringLiteral("wire plan: %1 request(s) per scan").arg(wire.blocks.size()));
        for (const Block &b : wire.blocks)
            lines.append(RequestLine(b, choice.variables));
        for (const QString &problem : wire.problems)
            lines.append(QStringLiteral("  not read: %1").arg(problem));
    } else {
        lines.append(QStringLiteral("the driver's merge is used (the wire planner is off)"));
    }
    return lines;
}

QJsonObject ChosenPlanJson(const ::Plan &driverPlan, const PlanChoice &choice)
{
    if (!choice.wire)
        return PlanToJson(DriverName, DriverBlocks(driverPlan), choice.variables, choice.cost);
    const orvex::planner::Plan wire = PlanWireTime(choice.variables, choice.limits, choice.cost);
    return PlanToJson(WireName, wire.blocks, choice.variables, choice.cost);
}
