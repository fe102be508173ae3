#include "planning/planner/plan_output.h"

#include "units/time_units.h"

#include "planning/planner/wire_cost.h"

#include <QtCore/QJsonArray>

#include <cmath>

namespace orvex {
namespace planner {

namespace {
constexpr int LabelWidth = 24;
constexpr int ColumnWidth = 16;

QString Row(const QString &label, const QString &left, const QString &right)
{
    return label.leftJustified(LabelWidth) + left.leftJustified(ColumnWidth) + right;
}

QString MsText(double us)
{
    return QStringLiteral("%1 ms").arg(us / double(MicrosecondsPerMs), 0, 'f', 2);
}
} // namespace

QJsonObject PlanToJson(const QString &planner, const QList<Block> &blocks,
                       const QList<PlannedVariable> &variables, const CostModel &cost)
{
    QJsonArray requests;
    for (const Block &b : blocks) {
        QJsonArray names;
        for (int id : b.variables) {
            if (id >= 0 && id < int(variables.size()))
                names.append(variables[id].name);
        }
        QJsonObject request;
        request.insert(QStringLiteral("station"), b.station);
        request.insert(QStringLiteral("area"), b.area);
        request.insert(QStringLiteral("address"), b.address);
        request.insert(QStringLiteral("count"), b.count);
        request.insert(QStringLiteral("variables"), names);
        requests.append(request);
    }
    QJsonObject plan;
    plan.insert(QStringLiteral("planner"), planner);
    plan.insert(QStringLiteral("baud"), cost.baud);
    plan.insert(QStringLiteral("requests"), requests);
    plan.insert(QStringLiteral("wire_time_us"),
                double(std::llround(PriceBlocks(blocks, cost).wireTimeUs)));
    return plan;
}

QStringList SideBySide(const NamedFigures &left, const NamedFigures &right, int baud)
{
    const PlanFigures &l = left.figures;
    const PlanFigures &r = right.figures;
    return {
        Row(QString(), left.name, right.name),
        Row(QStringLiteral("requests"), QString::number(l.requests), QString::number(r.requests)),
        Row(QStringLiteral("wire bytes"), QString::number(l.wireBytes),
            QString::number(r.wireBytes)),
        Row(QStringLiteral("wire time at %1 baud").arg(baud), MsText(l.wireTimeUs),
            MsText(r.wireTimeUs)),
    };
}

} // namespace planner
} // namespace orvex
