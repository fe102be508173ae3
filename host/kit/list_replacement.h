// Variables and a line handed to a running loop: parsed and judged on the
// host's thread, taken by the loop thread at its next scan boundary (after
// that scan's snapshot, with no write or one-shot read at the driver, whose
// requests name variables by their index in the list).
#ifndef ORVEX_KIT_LIST_REPLACEMENT_H
#define ORVEX_KIT_LIST_REPLACEMENT_H

#include "kit/driver_session.h"
#include "kit/variable_set.h"

#include <orvex/line_types.h>

#include <mutex>
#include <optional>

namespace orvex {
namespace kit {

struct Replacement {
    QList<Variable> variables;
    StationMaps maps;
    StationRules rules;
    bool multiStation = false;
    QString source; // names it in the message of the replacement; empty: the line's own re-plan
};

// The hand-over between the two threads; a newer offer replaces one not
// taken yet.
class PendingChanges {
public:
    void offer(Replacement list);
    void offer(const LineSettings &line);
    // What waits, taken; false when nothing does.
    bool take(std::optional<Replacement> *list, std::optional<LineSettings> *line);

private:
    std::mutex mutex_;
    std::optional<Replacement> list_;
    std::optional<LineSettings> line_;
};

using RulesParse =
    std::function<bool(const AddressConverter &, StationMaps *, QList<Variable> *, StationRules *)>;

// A list for the running loop, parsed with the driver's address conversion
// and judged without the driver's dry run (which would pour zeros into the
// image the loop shows values from): so under the driver's merge the maps
// must stay native. false with the reason, naming source.
bool PrepareReplacement(const DriverSession &driver, const VariableSet &running,
                        const PlannerSettings &planner, const QString &source,
                        const RulesParse &parse, Replacement *out, QString *error, Remedy *remedy);

} // namespace kit
} // namespace orvex

#endif // ORVEX_KIT_LIST_REPLACEMENT_H
