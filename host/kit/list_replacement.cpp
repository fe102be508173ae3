/*
 * Prepares a new variable list for a running loop and holds it until the loop takes it.
 * PrepareReplacement() builds the list in a local and hands it out only when every check has
 * passed. PendingChanges passes it between threads under a mutex, with one slot for a list and one
 * for a line.
 */
#include "kit/list_replacement.h"

namespace orvex {
namespace kit {

// Overwrites a list not yet taken, so the newest offer wins.
void PendingChanges::offer(Replacement list)
{
    std::lock_guard<std::mutex> hold(mutex_);
    list_ = std::move(list);
}

void PendingChanges::offer(const LineSettings &line)
{
    std::lock_guard<std::mutex> hold(mutex_);
    line_ = line;
}

bool PendingChanges::take(std::optional<Replacement> *list, std::optional<LineSettings> *line)
{
    std::lock_guard<std::mutex> hold(mutex_);
    list->swap(list_);
    line->swap(line_);
    // The swap brought in whatever the caller's optionals held; without the reset the next take()
    // would return it as a change.
    list_.reset();
    line_.reset();
    return *list || *line;
}

bool PrepareReplacement(const DriverSession &driver, const VariableSet &running,
                        const PlannerSettings &planner, const QString &source,
                        const RulesParse &parse, Replacement *out, QString *error, Remedy *remedy)
{
    const DriverApi &api = driver.api();
    const AddressConverter convert = [&api](int area, const QString &text) {
        return int(api.PLCAddressChangeIntef(quint32(area), text));
    };
    Replacement r;
    r.maps = driver.settingsMaps();
    r.source = source;
    if (!parse(convert, &r.maps, &r.variables, &r.rules))
        return false;
    r.multiStation = MultiStationFor(driver.settings(), r.variables);
    bool nativeBefore = false;
    {
        QMutexLocker hold(&running.lock);
        nativeBefore = running.maps.allNative();
    }
    // Under the driver's own merge both the running and the new maps must be all native; one
    // device map on either side refuses the change.
    if (planner.kind == PlannerSettings::Kind::Driver && !(nativeBefore && r.maps.allNative())) {
        *error = QStringLiteral("%1: device maps under the driver's merge of reads: the new "
                                "variables take effect at a restart")
                     .arg(source);
        return false;
    }
    if (!CheckList(driver.settings(), r.variables, r.maps, r.multiStation, error, remedy)) {
        *error = QStringLiteral("%1: %2").arg(source, *error);
        return false;
    }
    *out = std::move(r);
    return true;
}

} // namespace kit
} // namespace orvex
