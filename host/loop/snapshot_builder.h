// Takes the snapshot on the loop thread: the variables' states with their
// values copied out of the driver's image, the stations' statistics and the
// scan counters, all as plain values.
#ifndef ORVEX_HOST_LOOP_SNAPSHOT_BUILDER_H
#define ORVEX_HOST_LOOP_SNAPSHOT_BUILDER_H

#include "loop/station_health.h"
#include "loop/stats.h"
#include "loop/variable_state.h"

#include <orvex/line_types.h>

struct SnapshotTimes {
    qint64 scans = 0;
    qint64 startUs = 0;
    qint64 nowUs = 0;
    qint64 wallAtStartMs = 0; // the wall clock at startUs, ms since the epoch
    int everyRequestTo =
        -1; // single-station mode: the station every request goes to, whatever a variable names
};

// The wall clock, ms since the epoch, at the monotonic instant us.
qint64 WallMsAt(const SnapshotTimes &t, qint64 us);

// stationOffline: the variable's station is off scan (or its line is lost).
orvex::VariableSnapshot VariableSnapshotOf(const Variable &variable, const VariableState &state,
                                           const SnapshotTimes &t, bool stationOffline = false);
// standing: the policy's view of the station, which decides its state when given.
orvex::StationHealth StationHealthOf(const StationStats &stats,
                                     const StationStanding *standing = nullptr,
                                     const SnapshotTimes &t = SnapshotTimes());
// The same, made of *o as it was for the same variable in the snapshot
// before: what did not change is kept, shared, and not made again.
void UpdateVariableSnapshot(orvex::VariableSnapshot *o, const Variable &variable,
                            const VariableState &state, const SnapshotTimes &t,
                            bool stationOffline = false);
// previous: the variables of the last snapshot taken of the same list, made
// into this one's (and left holding them); null or empty: made anew.
orvex::Snapshot TakeSnapshot(const QList<Variable> &variables, const QList<VariableState> &states,
                             const Stats &stats, const SnapshotTimes &times,
                             const StationHealthPolicy *health = nullptr,
                             QList<orvex::VariableSnapshot> *previous = nullptr);

#endif // ORVEX_HOST_LOOP_SNAPSHOT_BUILDER_H
