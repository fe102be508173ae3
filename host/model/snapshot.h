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
//   {"scan":3,"trigger":"scan"|"refresh"|"final","time":"2026-05-06T07:08:09.010Z","elapsed_s":0.41,
//    "variables":[{"name":..,"station":..,"area":..,"address":..,"type":..,"value":..,"status":..,"ok":..,
//    "age_ms":..,"quality":"good"|"stale"|"bad","last_good":ISO or null,"reason":..,
//    "writable":true|false, and under a device map "device":{"table":..,"register"|"bit":..,
//    "ref":..}}],"line":{"state":"open"|"down", and when down "reason":..},
//    "requests":[...],"stats":{..."stations":[{..."state":"unknown"|"online"|"offline",
//    and when offline "since":ISO,"next_probe":ISO or null,"offline_reason":..}]}}
// With scan classes: "classes":[{"every","every_ms","run_ms","achieved_ms","rounds","late"}],
// "line_utilisation" and "stretch"; always "queue":{"depth","limit","refused"}
// and "write_latency_ms": [the writes confirmed since the previous object].
// "value" is a number (an array for a count above 1), null before the first
// good read; a float that is not finite is a string.
QJsonObject SnapshotJson(const orvex::Snapshot &snapshot,
                         const QList<orvex::RequestOutcome> &finished);
QJsonObject VariableJson(const orvex::Snapshot &snapshot, const orvex::VariableSnapshot &variable);
QJsonObject StatsJson(const orvex::Snapshot &snapshot);
QJsonObject StationJson(const orvex::StationHealth &station);
QJsonObject RequestJson(const orvex::RequestOutcome &outcome);
// A variable's place as its device's manual names it, under a map not the
// driver's own: "holding 5 (40006)", empty when not known; and as JSON,
// {"table":"holding","register":5,"ref":"40006"} ("bit" for coils and
// discrete inputs), an empty object when not known.
QString DevicePlaceText(const orvex::DevicePlace &place);
QJsonObject DevicePlaceJson(const orvex::DevicePlace &place);
// ms since the epoch as ISO 8601 in UTC with milliseconds.
QString IsoTime(qint64 wallMs);
QString QualityName(orvex::Quality quality);
// Why a snapshot was taken: "scan" (one ended), "refresh" (none ended for a
// while), "final" (the run is over).
QString TriggerName(orvex::Snapshot::Trigger trigger);
QString StationStateName(orvex::StationState state);
// SnapshotJson as one compact line, newline included.
QByteArray SnapshotJsonLine(const orvex::Snapshot &snapshot,
                            const QList<orvex::RequestOutcome> &finished);

#endif // ORVEX_HOST_MODEL_SNAPSHOT_H
