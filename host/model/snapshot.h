// The snapshot: a plain value of everything a view or a publisher shows (every
// variable, every station's health, the scan counters), taken on the loop
// thread and handed over by value. Its types are the line kit's public ones;
// this is where the model's helpers on them live.
#ifndef ORVEX_HOST_MODEL_SNAPSHOT_H
#define ORVEX_HOST_MODEL_SNAPSHOT_H

#include <orvex/line_types.h>

#include <QtCore/QJsonObject>

// Age of the variable's last good read at the snapshot's time, in whole ms.
qint64 AgeMs(const orvex::Snapshot &snapshot, const orvex::VariableSnapshot &variable);

// The JSON form, shared by the --json view and by anything that publishes
// snapshots: one object per snapshot,
//   {"scan":3,"time":"2026-05-06T07:08:09.010Z","elapsed_s":0.41,
//    "variables":[{"name":..,"station":..,"area":..,"address":..,"type":..,"value":..,"status":..,"ok":..,
//    "age_ms":..,"quality":"good"|"stale"|"bad","last_good":ISO or null,"reason":..}],
//    "requests":[...],"stats":{..."stations":[{..."state":"unknown"|"online"|"offline",
//    and when offline "since":ISO,"next_probe":ISO or null,"offline_reason":..}]}}
// "value" is a number (an array for a count above 1), null before the first
// good read; a float that is not finite is a string.
QJsonObject SnapshotJson(const orvex::Snapshot &snapshot,
                         const QList<orvex::RequestOutcome> &finished);
QJsonObject VariableJson(const orvex::Snapshot &snapshot, const orvex::VariableSnapshot &variable);
// Its "value" alone.
QJsonValue VariableValueJson(const orvex::VariableSnapshot &variable);
QJsonObject StatsJson(const orvex::Snapshot &snapshot);
QJsonObject StationJson(const orvex::StationHealth &station);
QJsonObject RequestJson(const orvex::RequestOutcome &outcome);
// ms since the epoch as ISO 8601 in UTC with milliseconds.
QString IsoTime(qint64 wallMs);
QString QualityName(orvex::Quality quality);
QString StationStateName(orvex::StationState state);
// SnapshotJson as one compact line, newline included.
QByteArray SnapshotJsonLine(const orvex::Snapshot &snapshot,
                            const QList<orvex::RequestOutcome> &finished);

#endif // ORVEX_HOST_MODEL_SNAPSHOT_H
