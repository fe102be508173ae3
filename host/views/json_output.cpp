// One JSON object per scan, on one line, for scripts:
//   {"scan":3,"elapsed_s":0.41,"variables":[{"name":..,"station":..,"area":..,
//    "address":..,"type":..,"value":..,"status":..,"ok":..,"age_ms":..}],
//    "requests":[...],"stats":{...}}
// "value" is a number (an array for a count above 1), null before the first
// good read.
#include "views/output.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace {

// Decodes from the state's raw bytes. Once everRead is set a value is given whatever s.ok says, so
// a reader needs "ok" and "age_ms" to judge it.
QJsonValue VariableValue(const RunView &view, int i)
{
    const Variable &v = view.variables[i];
    const VariableState &s = view.states[i];
    if (!s.everRead)
        return QJsonValue(QJsonValue::Null);
    // A single value stands bare, not as an array of one; a count of 3 gives an array of elements
    // 0 to 2.
    if (v.count == 1)
        return JsonValue(v.type, v.order, s.bytes, 0);
    QJsonArray values;
    for (int k = 0; k < v.count; ++k)
        values.append(JsonValue(v.type, v.order, s.bytes, k));
    return values;
}

// The variables and their states are parallel lists, so i must be valid in both.
QJsonObject JsonVariable(const RunView &view, int i)
{
    const Variable &v = view.variables[i];
    const VariableState &s = view.states[i];
    QJsonObject o;
    o[QLatin1String("name")] = v.name;
    o[QLatin1String("station")] = v.station;
    o[QLatin1String("area")] = v.area;
    o[QLatin1String("address")] = v.addressText;
    o[QLatin1String("type")] = DisplayTypeName(v.type);
    o[QLatin1String("value")] = VariableValue(view, i);
    o[QLatin1String("ok")] = s.ok;
    o[QLatin1String("status")] = s.status;
    // Whole milliseconds, rounded down: 1999 us gives 1. Before the first good read there is no
    // time to count from, hence null. nowUs must come from the same clock as lastGoodUs.
    o[QLatin1String("age_ms")] = s.everRead ? QJsonValue(double((view.nowUs - s.lastGoodUs) / MicrosecondsPerMs))
                                            : QJsonValue(QJsonValue::Null);
    return o;
}

QJsonObject JsonStation(const StationStats &s)
{
    // Holds just the codes that occurred, keyed by the index as text: a count of 3 at index 2
    // gives {"2":3}.
    QJsonObject exceptions;
    for (size_t code = 0; code < s.exceptions.size(); ++code) {
        if (s.exceptions[code] > 0)
            exceptions[QString::number(code)] = double(s.exceptions[code]);
    }
    QJsonObject o;
    o[QLatin1String("station")] = s.station;
    // Counters are cast to double, which holds whole numbers exactly up to 2^53.
    o[QLatin1String("exchanges")] = double(s.exchanges);
    o[QLatin1String("good")] = double(s.good);
    o[QLatin1String("timeouts")] = double(s.timeouts);
    o[QLatin1String("crc_failures")] = double(s.crcFailures);
    o[QLatin1String("wrong_lengths")] = double(s.wrongLengths);
    o[QLatin1String("exceptions")] = exceptions;
    o[QLatin1String("give_ups")] = double(s.giveUps);
    o[QLatin1String("response_mean_ms")] = s.responseMeanMs();
    // Divided as doubles, so fractions stay, unlike in age_ms: 1500 us gives 1.5.
    o[QLatin1String("response_max_ms")] = double(s.responseMaxUs) / double(MicrosecondsPerMs);
    return o;
}

} // namespace

QJsonObject JsonStats(const RunView &view)
{
    QJsonArray stations;
    for (const StationStats &s : view.stats.stations())
        stations.append(JsonStation(s));
    QJsonObject o;
    o[QLatin1String("scans_per_s")] = ScansPerSecond(view);
    // Stale bytes and echo mismatches are totals of the run, so they stand beside the station list
    // and not inside an entry.
    o[QLatin1String("stale_bytes")] = double(view.stats.staleBytes());
    o[QLatin1String("echo_mismatches")] = double(view.stats.echoMismatches());
    o[QLatin1String("stations")] = stations;
    return o;
}

QJsonObject JsonRequest(const RunView &view, const HostRequest &r)
{
    QJsonObject o;
    // Whatever is not a Write is reported as "read-once".
    o[QLatin1String("kind")] = r.kind == RequestKind::Write ? QStringLiteral("write") : QStringLiteral("read-once");
    // r.variable is an index into this view's variables, so the request must refer to the same
    // list.
    o[QLatin1String("name")] = view.variables[r.variable].name;
    if (r.kind == RequestKind::Write)
        o[QLatin1String("value")] = r.valueText;
    o[QLatin1String("ok")] = !r.failed;
    o[QLatin1String("outcome")] = r.outcome;
    return o;
}

QByteArray JsonScanLine(const RunView &view)
{
    QJsonArray variables;
    for (int i = 0; i < view.variables.size(); ++i)
        variables.append(JsonVariable(view, i));
    QJsonArray requests;
    // The pointers are dereferenced unchecked: they must be non-null and stay valid during the
    // call.
    for (const HostRequest *r : view.finished)
        requests.append(JsonRequest(view, *r));
    // QJsonObject sorts its keys, so the order of these inserts does not show in the output.
    QJsonObject o;
    o[QLatin1String("scan")] = double(view.scans);
    o[QLatin1String("elapsed_s")] = view.elapsedSeconds;
    o[QLatin1String("variables")] = variables;
    o[QLatin1String("requests")] = requests;
    o[QLatin1String("stats")] = JsonStats(view);
    // Compact JSON has no line breaks and escapes those inside strings, so the newline added here
    // is the only one and a script can split on it.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}
