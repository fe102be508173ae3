/*
 * Builds the JSON form of a snapshot and the texts used in it. SnapshotJson is the root: it
 * gathers the objects made for variables, finished requests, stations, scan classes and the queue,
 * and SnapshotJsonLine prints the result as one line. The functions keep no state and work only
 * from the values passed in. snapshot_text.cpp writes the variables' part by hand in the same
 * form, so a change to a variable's keys or values here has to be made there too.
 */
#include "model/snapshot.h"

#include "units/time_units.h"

#include "model/scan_period.h"
#include "model/state_names.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cmath>
#include <iterator>

namespace {

constexpr int FloatDigits = 7;

// JSON has no form for NaN or infinity, and Qt would write them as null, which here means never
// read; they go out as text such as "nan" or "inf" instead.
QJsonValue Number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QString::number(v, 'g', FloatDigits));
}

// Strings and raw words as their text; whole numbers of the integer types in
// all their digits (a uint64 past 2^63 as the nearest double); the rest as
// numbers, and the text of one that holds no number.
QJsonValue OneValueJson(const orvex::VariableSnapshot &v, int k)
{
    if (v.textual && k < v.texts.size())
        return QJsonValue(v.texts[k]);
    // A negative entry under uint64 is a value of 2^63 or more that wrapped, so it is passed over
    // and the double below is used. An int64 of -5 is a true value and stays an integer.
    if (k < v.integers.size() && (v.integers[k] >= 0 || v.type != QLatin1String("uint64")))
        return QJsonValue(v.integers[k]);
    const double x = v.values[k];
    if (!std::isfinite(x) && k < v.texts.size())
        return QJsonValue(v.texts[k]);
    return Number(x);
}

QJsonValue ValueJson(const orvex::VariableSnapshot &v)
{
    if (!v.everRead || v.values.isEmpty())
        return QJsonValue(QJsonValue::Null);
    // The declared count, not the number of values held, decides between a bare value and an
    // array.
    if (v.count == 1)
        return OneValueJson(v, 0);
    QJsonArray values;
    for (int k = 0; k < v.values.size(); ++k)
        values.append(OneValueJson(v, k));
    return values;
}

} // namespace

QString IsoTime(qint64 wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The names are looked up by the enumeration's number, so a value added after the last one without
// a name stops the build here. Only the size is checked; the order of the names has to be kept by
// hand.
static_assert(std::size(QualityNames) == size_t(orvex::Quality::Bad) + 1,
              "a name for every quality");
static_assert(std::size(StationStateNames) == size_t(orvex::StationState::Offline) + 1,
              "a name for every station state");

// A value outside the enumeration (a host's cast) names no quality: bad, as
// nothing vouches for the value.
QString QualityName(orvex::Quality q)
{
    // A negative number cast into the enumeration becomes a huge size_t, so the single upper bound
    // check catches it as well.
    const size_t i = size_t(q);
    return QLatin1String(i < std::size(QualityNames) ? QualityNames[i]
                                                     : QualityNames[size_t(orvex::Quality::Bad)]);
}

QString TriggerName(orvex::Snapshot::Trigger t)
{
    switch (t) {
    case orvex::Snapshot::Trigger::ScanEnd:
        return QStringLiteral("scan");
    case orvex::Snapshot::Trigger::Refresh:
        return QStringLiteral("refresh");
    case orvex::Snapshot::Trigger::Final:
        return QStringLiteral("final");
    }
    // Reached only by a value outside the enumeration, which gets an empty name.
    return QString();
}

QString StationStateName(orvex::StationState s)
{
    const size_t i = size_t(s);
    return QLatin1String(i < std::size(StationStateNames) ? StationStateNames[i]
                                                          : StationStateNames[0]);
}

QString DevicePlaceText(const orvex::DevicePlace &p)
{
    if (!p.known())
        return QString();
    return QStringLiteral("%1 %2 (%3)").arg(p.table).arg(p.number).arg(p.ref);
}

QJsonObject DevicePlaceJson(const orvex::DevicePlace &p)
{
    QJsonObject o;
    if (!p.known())
        return o;
    o[QLatin1String("table")] = p.table;
    o[QLatin1String(p.bits() ? "bit" : "register")] = p.number;
    o[QLatin1String("ref")] = p.ref;
    return o;
}

// Has a meaning only after a first good read, so VariableJson asks everRead before calling it.
// Both times come from the monotonic fields, so the age does not depend on the wall clock times
// shown beside it.
qint64 AgeMs(const orvex::Snapshot &s, const orvex::VariableSnapshot &v)
{
    return (s.monotonicUs - v.lastGoodUs) / MicrosecondsPerMs;
}

QJsonObject VariableJson(const orvex::Snapshot &s, const orvex::VariableSnapshot &v)
{
    QJsonObject o;
    o[QLatin1String("name")] = v.name;
    o[QLatin1String("station")] = v.station;
    o[QLatin1String("area")] = v.area;
    o[QLatin1String("address")] = v.address;
    o[QLatin1String("type")] = v.type;
    if (!v.unit.isEmpty())
        o[QLatin1String("unit")] = v.unit;
    o[QLatin1String("value")] = ValueJson(v);
    // "ok" is derived from the quality alone, so a stale value is not ok even though "value" still
    // shows it.
    o[QLatin1String("ok")] = v.quality == orvex::Quality::Good;
    o[QLatin1String("status")] = v.status;
    o[QLatin1String("age_ms")] =
        v.everRead ? QJsonValue(double(AgeMs(s, v))) : QJsonValue(QJsonValue::Null);
    o[QLatin1String("quality")] = QualityName(v.quality);
    o[QLatin1String("last_good")] =
        v.everRead ? QJsonValue(IsoTime(v.lastGoodWallMs)) : QJsonValue(QJsonValue::Null);
    o[QLatin1String("reason")] = v.reason;
    o[QLatin1String("writable")] = v.writable;
    if (v.device.known())
        o[QLatin1String("device")] = DevicePlaceJson(v.device);
    return o;
}

QJsonObject StationJson(const orvex::StationHealth &s)
{
    // Object keys in JSON are strings, so each exception's number becomes text: a count of 3 under
    // key 2 is written as "2":3.
    QJsonObject exceptions;
    for (auto it = s.exceptions.constBegin(); it != s.exceptions.constEnd(); ++it)
        exceptions[QString::number(it.key())] = double(it.value());
    // The counters are passed as doubles, which hold whole numbers exactly up to 2^53.
    QJsonObject o;
    o[QLatin1String("station")] = s.station;
    o[QLatin1String("exchanges")] = double(s.exchanges);
    o[QLatin1String("good")] = double(s.good);
    o[QLatin1String("timeouts")] = double(s.timeouts);
    o[QLatin1String("crc_failures")] = double(s.crcFailures);
    o[QLatin1String("wrong_lengths")] = double(s.wrongLengths);
    o[QLatin1String("exceptions")] = exceptions;
    o[QLatin1String("give_ups")] = double(s.giveUps);
    o[QLatin1String("response_mean_ms")] = s.responseMeanMs;
    o[QLatin1String("response_max_ms")] = s.responseMaxMs;
    o[QLatin1String("skipped")] = double(s.skipped);
    o[QLatin1String("state")] = StationStateName(s.state);
    // These three keys exist only for an offline station, so a reader has to look at "state"
    // first. A next probe time of 0 or less means none is set and gives null.
    if (s.state == orvex::StationState::Offline) {
        o[QLatin1String("since")] = IsoTime(s.offlineSinceWallMs);
        o[QLatin1String("next_probe")] = s.nextProbeWallMs > 0
                                             ? QJsonValue(IsoTime(s.nextProbeWallMs))
                                             : QJsonValue(QJsonValue::Null);
        o[QLatin1String("offline_reason")] = s.reason;
    }
    return o;
}

QJsonObject StatsJson(const orvex::Snapshot &s)
{
    QJsonArray stations;
    for (const orvex::StationHealth &h : s.stations)
        stations.append(StationJson(h));
    QJsonObject o;
    o[QLatin1String("scans_per_s")] = s.scansPerSecond;
    o[QLatin1String("stale_bytes")] = double(s.staleBytes);
    o[QLatin1String("echo_mismatches")] = double(s.echoMismatches);
    o[QLatin1String("stations")] = stations;
    return o;
}

QJsonObject RequestJson(const orvex::RequestOutcome &r)
{
    QJsonObject o;
    const bool write = r.kind == orvex::RequestKind::Write;
    o[QLatin1String("kind")] = write ? QStringLiteral("write") : QStringLiteral("read-once");
    o[QLatin1String("name")] = r.variable;
    if (write)
        o[QLatin1String("value")] = r.valueText;
    o[QLatin1String("ok")] = r.ok();
    o[QLatin1String("outcome")] = r.text;
    // A negative latency means there is none to report, and the key is left out; 1500 us is
    // written as 1.5.
    if (r.latencyUs >= 0)
        o[QLatin1String("latency_ms")] = double(r.latencyUs) / 1000.0;
    return o;
}

namespace {

QJsonObject ClassJson(const orvex::ScanClassState &c)
{
    QJsonObject o;
    // The period is given twice, as text to read and as a number to compute with; a period of 0
    // reads "as fast as the wire" beside an "every_ms" of 0.
    o[QLatin1String("every")] = PeriodText(c.everyMs);
    o[QLatin1String("every_ms")] = double(c.everyMs);
    o[QLatin1String("run_ms")] = c.runMs;
    o[QLatin1String("achieved_ms")] = c.achievedMs;
    o[QLatin1String("rounds")] = double(c.rounds);
    o[QLatin1String("late")] = double(c.late);
    return o;
}

QJsonObject QueueJson(const orvex::QueueState &q)
{
    QJsonObject o;
    o[QLatin1String("depth")] = q.depth;
    o[QLatin1String("limit")] = q.limit;
    o[QLatin1String("refused")] = double(q.refused);
    return o;
}

// The scan classes, the line's load and the queue, where the run has them.
void AddScheduleJson(const orvex::Snapshot &s, QJsonObject *o)
{
    if (!s.classes.isEmpty()) {
        QJsonArray classes;
        for (const orvex::ScanClassState &c : s.classes)
            classes.append(ClassJson(c));
        (*o)[QLatin1String("classes")] = classes;
    }
    // A negative utilisation marks a run without this figure; the stretch is then left out with
    // it, while the queue and the latencies below are written in any case.
    if (s.lineUtilisation >= 0) {
        (*o)[QLatin1String("line_utilisation")] = s.lineUtilisation;
        (*o)[QLatin1String("stretch")] = s.stretch;
    }
    (*o)[QLatin1String("queue")] = QueueJson(s.queue);
    QJsonArray latencies;
    for (double ms : s.writeLatenciesMs)
        latencies.append(ms);
    (*o)[QLatin1String("write_latency_ms")] = latencies;
}

} // namespace

// SnapshotText calls this with no variables and no requests, then searches the compact text for
// "requests":[] and "variables":[] to fill in the real ones. Both keys must therefore be written
// even when empty, keep their names, and stay in this order, which comes from QJsonObject sorting
// its keys and not from the order of the lines below.
QJsonObject SnapshotJson(const orvex::Snapshot &s, const QList<orvex::RequestOutcome> &finished)
{
    QJsonArray variables;
    for (const orvex::VariableSnapshot &v : s.variables)
        variables.append(VariableJson(s, v));
    QJsonArray requests;
    for (const orvex::RequestOutcome &r : finished)
        requests.append(RequestJson(r));
    QJsonObject o;
    o[QLatin1String("scan")] = double(s.scans);
    o[QLatin1String("trigger")] = TriggerName(s.trigger);
    o[QLatin1String("time")] = IsoTime(s.wallClockMs);
    o[QLatin1String("elapsed_s")] = s.elapsedSeconds;
    o[QLatin1String("variables")] = variables;
    o[QLatin1String("requests")] = requests;
    o[QLatin1String("stats")] = StatsJson(s);
    // Left out when there are none, unlike "variables" and "requests", which stay as empty arrays.
    if (!s.notices.isEmpty())
        o[QLatin1String("notices")] = QJsonArray::fromStringList(s.notices);
    QJsonObject line;
    line[QLatin1String("state")] = s.lineDown ? QStringLiteral("down") : QStringLiteral("open");
    if (s.lineDown)
        line[QLatin1String("reason")] = s.lineReason;
    o[QLatin1String("line")] = line;
    AddScheduleJson(s, &o);
    return o;
}

QByteArray SnapshotJsonLine(const orvex::Snapshot &s, const QList<orvex::RequestOutcome> &finished)
{
    // The compact form escapes line breaks inside strings, so the newline added here is the only
    // one and a reader can split a stream of snapshots at it.
    return QJsonDocument(SnapshotJson(s, finished)).toJson(QJsonDocument::Compact) + '\n';
}
