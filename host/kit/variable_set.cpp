#include "kit/variable_set.h"

#include "kit/plan_service.h"
#include "kit/variable_fields_json.h"
#include "planning/map_blocks.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace orvex {
namespace kit {

QByteArray VariablesDocument(const QList<VariableSpec> &variables)
{
    QJsonArray entries;
    for (const VariableSpec &v : variables)
        entries.append(DeclaredJson(v));
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

QList<VariableSpec> VariableSet::declarations() const
{
    QMutexLocker hold(&lock);
    QList<VariableSpec> declarations;
    declarations.reserve(variables.size());
    for (const Variable &v : variables)
        declarations.append(DeclaredOf(v));
    return declarations;
}

void VariableSet::redeclare(DriverSession &driver)
{
    declaredBlocks = driver.api().ReCreatReadVarList(ToHostVars(variables));
}

// Several stations' values must be kept apart, or every request would go to
// the default station and another station's variables would show its values.
bool MultiStationFor(const DriverSettings &settings, const QList<Variable> &variables)
{
    bool otherStation = false;
    for (const Variable &v : variables)
        otherStation = otherStation || v.station != settings.station;
    return settings.multiStation == DriverSettings::MultiStation::On ||
           (settings.multiStation == DriverSettings::MultiStation::Auto && otherStation);
}

void VariableSet::decideStations(DriverSession &driver)
{
    multiStation = MultiStationFor(driver.settings(), variables);
    driver.info().multiStation = multiStation ? 1 : 0;
    redeclare(driver);
}

// A list the maps cannot carry is refused before anything is sent. The
// native map reproduces the driver's own frames, so only other maps need the
// dry run; the list is declared afresh after it.
bool VariableSet::checkMaps(DriverSession &driver, const PlannerSettings &planner, QString *error,
                            Remedy *remedy)
{
    const DriverSettings &settings = driver.settings();
    if (!CheckList(settings, variables, maps, multiStation, error, remedy))
        return false;
    if (maps.allNative())
        return true;
    // The wire planner cuts its own blocks at the maps' windows (station
    // limits); only the driver's merge needs the dry run.
    if (planner.kind == PlannerSettings::Kind::Wire)
        return true;
    const bool ok =
        CheckBlocksUnderMaps(driver.api(), variables,
                             PlanSettingsOf(settings, *this, planner::CostModel()), maps, error);
    if (!ok)
        *remedy = Remedy{Remedy::Kind::SmallerBlock, 0};
    redeclare(driver);
    return ok;
}

bool CheckList(const DriverSettings &settings, const QList<Variable> &variables,
               const StationMaps &maps, bool multiStation, QString *error, Remedy *remedy)
{
    // In single-station mode every request goes to the default station: at
    // the broadcast address a read would wait for answers that never come.
    if (!multiStation && settings.station == 0) {
        for (const Variable &v : variables) {
            if (v.polled) {
                *error = QStringLiteral("\"%1\" would be read at station 0, the broadcast address, "
                                        "where nothing answers; "
                                        "single-station mode at station 0 takes write-only "
                                        "variables (\"access\": \"write\") alone")
                             .arg(v.name);
                return false;
            }
        }
    }
    if (maps.allNative())
        return true;
    if (settings.sumFraming) {
        *error = QStringLiteral("the sum framing is not Modbus RTU and carries no device map");
        *remedy = Remedy{Remedy::Kind::CrcFraming, 0};
        return false;
    }
    // The driver cuts a word write into runs of the block length: the first
    // run is the longest one.
    for (int i = 0; i < variables.size(); ++i) {
        const Variable &v = variables[i];
        const DeviceMap &map = maps.forStation(v.station);
        if (map.isNative() || !v.writable || orvex::IsBitArea(v.area))
            continue;
        QString why;
        if (!map.locate(v.area, v.index, qMin(v.units(), settings.maxBlock), orvex::WriteDirection,
                        &why)) {
            *error = QStringLiteral("entry %1 (\"%2\"): field \"count\": station %3: its writes "
                                    "would be refused: %4")
                         .arg(i)
                         .arg(v.name)
                         .arg(v.station)
                         .arg(why);
            *remedy = Remedy{Remedy::Kind::SmallerBlock, map.largestBlockLength()};
            return false;
        }
    }
    return true;
}

bool VariableSet::adopt(DriverSession &driver, const PlannerSettings &planner,
                        const QString &source, const Parse &parse, QString *error, Remedy *remedy)
{
    const DriverApi &api = driver.api();
    const AddressConverter convert = [&api](int area, const QString &text) {
        return int(api.PLCAddressChangeIntef(quint32(area), text));
    };
    QList<Variable> parsed;
    StationMaps placed = driver.settingsMaps();
    if (!parse(convert, &placed, &parsed))
        return false;
    const QList<Variable> before = variables;
    const StationMaps mapsBefore = maps;
    variables = parsed;
    maps = placed;
    decideStations(driver);
    if (!checkMaps(driver, planner, error, remedy)) {
        *error = QStringLiteral("%1: %2").arg(source, *error);
        variables = before;
        maps = mapsBefore;
        decideStations(driver);
        return false;
    }
    names.index(variables);
    return true;
}

} // namespace kit
} // namespace orvex
