#include "planner_scan.h"

namespace orvexbench {

QList<orvex::planner::PlannedVariable> FromPlant(const Plant &plant)
{
    QList<orvex::planner::PlannedVariable> variables;
    for (const PlantVariable &v : plant.variables)
        variables.append(
            {QStringLiteral("v%1").arg(variables.size()), v.station, v.area, v.index, v.count});
    return variables;
}

// The plan's exchanges in the bench's own terms: an 8-byte RTU read request,
// a reply of 5 bytes around the data.
ScanFigures AsScan(const orvex::planner::Plan &plan)
{
    constexpr int RequestBytes = 8;
    constexpr int ReplyOverheadBytes = 5;
    ScanFigures figures;
    for (const orvex::planner::Block &b : plan.blocks) {
        const int data = orvex::IsBitArea(b.area) ? b.count : b.count * orvex::BytesPerWord;
        figures.exchanges.push_back(WireExchange{RequestBytes, ReplyOverheadBytes + data});
    }
    return figures;
}

orvex::planner::PlanLimits PlannerLimits(int maxBlockLength)
{
    orvex::planner::PlanLimits limits;
    limits.defaults.blockLimit = maxBlockLength;
    return limits;
}

} // namespace orvexbench
