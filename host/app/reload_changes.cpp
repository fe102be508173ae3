/*
 * Sorts the options that differ between two option maps into those that need a new line and those
 * that need a restart, then works out which options are in force after the reload.
 * RunningAfterReload() takes the result of CompareForReload() for the same two maps.
 */
#include "app/reload_changes.h"

#include <QtCore/QSet>

namespace {

// The options a new line needs: the device or peer, its framing and timing.
const char *const LineOptions[] = {
    "port",
    "tcp",
    "modbus-tcp",
    "baud",
    "parity",
    "stop",
    "timeout",
    "gap",
    "turnaround",
    "silence",
    "echo",
    "rs485",
    "rts",
    "rts-delay-before",
    "rts-delay-after",
    "no-low-latency",
};
// Taken anew at every reload whatever they say.
const char *const VariablesOptions[] = {"vars", "variables"};
// Questions of the command line, never changed by a file.
const char *const Ignored[] = {"config", "check"};

template <size_t N> bool Among(const char *const (&names)[N], const QString &name)
{
    for (const char *n : names) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

} // namespace

ReloadChanges CompareForReload(const OptionMap &before, const OptionMap &after)
{
    QSet<QString> names;
    for (auto it = before.begin(); it != before.end(); ++it)
        names.insert(it.key());
    for (auto it = after.begin(); it != after.end(); ++it)
        names.insert(it.key());
    ReloadChanges changes;
    for (const QString &name : names) {
        // An option missing from one map compares as an empty default value, so adding or removing
        // one with a value counts as a change.
        if (before.value(name) == after.value(name) || Among(VariablesOptions, name) ||
            Among(Ignored, name))
            continue;
        if (Among(LineOptions, name))
            changes.line = true;
        else
            changes.restartOnly.append(name);
    }
    // A QSet has no fixed order; sorting keeps the list the same from run to run.
    changes.restartOnly.sort();
    return changes;
}

OptionMap RunningAfterReload(const OptionMap &before, const OptionMap &after,
                             const ReloadChanges &changes)
{
    // Restart-only options go back to their old state: one newly added is removed again, one
    // dropped returns with its old value. Comparing the same file with this map later reports them
    // again.
    OptionMap running = after;
    for (const QString &name : changes.restartOnly) {
        if (before.contains(name))
            running.insert(name, before.value(name));
        else
            running.remove(name);
    }
    return running;
}
