// The variables the kit polls and what follows from them: each station's
// device map, single- or multi-station mode, the file's read rules and the
// blocks the driver's list came to. Declared before the start and fixed
// while the loop runs (every thread that makes requests reads them).
#ifndef ORVEX_KIT_VARIABLE_SET_H
#define ORVEX_KIT_VARIABLE_SET_H

#include "kit/driver_session.h"
#include "model/variable_names.h"
#include "model/variables_file.h"

#include <orvex/line_types.h>

#include <QtCore/QMutex>

#include <functional>

namespace orvex {
namespace kit {

struct VariableSet {
    using Parse = std::function<bool(const AddressConverter &, StationMaps *, QList<Variable> *)>;

    // Parses with the driver's address conversion and declares the result;
    // on a refusal the set is as it was. source names the variables in the
    // error ("variables", or the file's path).
    bool adopt(DriverSession &driver, const PlannerSettings &planner, const QString &source,
               const Parse &parse, QString *error, Remedy *remedy);
    // Declares the driver's list anew (after a dry run poured zeros into it).
    void redeclare(DriverSession &driver);
    QList<VariableSpec> declarations() const;

    QList<Variable> variables;
    VariableNames names; // of variables: set again with every list
    bool multiStation = false;
    // The device address map of each station: the settings' map by default,
    // the variables file's "maps" besides. The loop stacks the map layer
    // over the line with these; a planner reads each station's limits here.
    StationMaps maps;
    int declaredBlocks = 0;    // what ReCreatReadVarList answered: the blocks in multi-station mode
    StationRules stationRules; // from the variables file
    // While the loop runs the loop thread alone changes the set (at a scan
    // boundary, holding the lock) and reads it freely; other threads read
    // it under the lock.
    mutable QMutex lock;
    quint64 generation = 0; // counted by each replacement, for requests checked against a list

private:
    void decideStations(DriverSession &driver);
    bool checkMaps(DriverSession &driver, const PlannerSettings &planner, QString *error,
                   Remedy *remedy);
};

// Single- or multi-station mode for a list under the driver's settings.
bool MultiStationFor(const DriverSettings &settings, const QList<Variable> &variables);
// What can be judged of a list without the driver's dry run: the broadcast
// address, the framing under device maps, and the writes the maps carry.
bool CheckList(const DriverSettings &settings, const QList<Variable> &variables,
               const StationMaps &maps, bool multiStation, QString *error, Remedy *remedy);

// The variables as the kit's parser reads them: a JSON array of entries.
QByteArray VariablesDocument(const QList<VariableSpec> &variables);

} // namespace kit
} // namespace orvex

#endif // ORVEX_KIT_VARIABLE_SET_H
