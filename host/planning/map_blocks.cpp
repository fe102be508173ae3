#include "planning/map_blocks.h"

#include "domain/map/device_address.h"

qint64 BlockUnits(const FrameFacts &f)
{
    if (!orvex::IsBitArea(f.area))
        return f.count;
    return f.direction == orvex::WriteDirection ? 1 : qint64(f.count) * orvex::BitsPerByte;
}

QString DeviceTargetText(const DeviceMap &map, const FrameFacts &f)
{
    QString ignored;
    const std::optional<MapTarget> t =
        map.locate(f.area, f.address, BlockUnits(f), f.direction, &ignored);
    if (!t)
        return QString();
    const DeviceAddress at{TableOf(t->function), t->address};
    return QStringLiteral("%1 (%2), function %3 at %4 for %5")
        .arg(LongText(at), ShortText(at))
        .arg(int(t->function))
        .arg(t->address)
        .arg(t->quantity);
}

bool CheckBlocksUnderMaps(const DriverApi &api, const QList<Variable> &variables,
                          const PlanSettings &settings, const StationMaps &maps, QString *error)
{
    const Plan plan = DryRunPlan(api, variables, settings);
    for (const PlanBlock &b : plan.blocks) {
        const DeviceMap &map = maps.forStation(b.facts.station);
        QString why;
        if (map.locate(b.facts.area, b.facts.address, BlockUnits(b.facts), b.facts.direction, &why))
            continue;
        QStringList names;
        for (const int i : b.served)
            names.append(QStringLiteral("entry %1 (\"%2\")").arg(i).arg(variables[i].name));
        *error = QStringLiteral(
                     "%1: station %2 (map %3): the driver reads them in one request from index %4 "
                     "(%5 %6), "
                     "which the map cannot carry: %7; declare these variables further apart or "
                     "read in smaller blocks")
                     .arg(names.join(QStringLiteral(", ")))
                     .arg(b.facts.station)
                     .arg(map.name())
                     .arg(b.facts.address)
                     .arg(b.facts.count)
                     .arg(orvex::IsBitArea(b.facts.area) ? QStringLiteral("bytes")
                                                         : QStringLiteral("words"),
                          why);
        return false;
    }
    return true;
}
