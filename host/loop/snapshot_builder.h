// Takes the snapshot on the loop thread: the variables' states with their
// values copied out of the driver's image, the stations' statistics and the
// scan counters, all as plain values.
#ifndef ORVEX_HOST_LOOP_SNAPSHOT_BUILDER_H
#define ORVEX_HOST_LOOP_SNAPSHOT_BUILDER_H

#include "loop/stats.h"
#include "loop/variable_state.h"

#include <orvex/line.h>

struct SnapshotTimes {
    qint64 scans = 0;
    qint64 startUs = 0;
    qint64 nowUs = 0;
    qint64 wallMs = 0; // the wall clock at nowUs
};

orvex::VariableSnapshot VariableSnapshotOf(const Variable &variable, const VariableState &state, const SnapshotTimes &t);
orvex::StationHealth StationHealthOf(const StationStats &stats);
orvex::Snapshot TakeSnapshot(const QList<Variable> &variables, const QList<VariableState> &states, const Stats &stats,
                             const SnapshotTimes &times);

#endif // ORVEX_HOST_LOOP_SNAPSHOT_BUILDER_H
