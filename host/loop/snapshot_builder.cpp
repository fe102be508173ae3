#include "loop/snapshot_builder.h"

namespace {

orvex::Quality QualityOf(const VariableState &s)
{
    if (s.ok)
        return orvex::Quality::Good;
    return s.givenUp ? orvex::Quality::Bad : orvex::Quality::Stale;
}

} // namespace

orvex::VariableSnapshot VariableSnapshotOf(const Variable &v, const VariableState &s, const SnapshotTimes &t)
{
    orvex::VariableSnapshot o;
    o.name = v.name;
    o.station = v.station;
    o.area = v.area;
    o.address = v.addressText;
    o.type = DisplayTypeName(v.type);
    o.count = v.count;
    o.everRead = s.everRead;
    o.quality = QualityOf(s);
    o.status = QString(s.status.constData(), s.status.size()); // reassigned on the loop thread: a copy of its own
    if (!s.everRead) {
        o.valueText = QStringLiteral("-");
        return o;
    }
    // A copy of its own: the state's bytes are refilled on the loop thread
    // while the snapshot is read on another.
    o.bytes = QByteArray(s.bytes.constData(), s.bytes.size());
    QStringList texts;
    for (int k = 0; k < v.count; ++k) {
        o.values.append(ValueAt(v.type, v.order, s.bytes, k));
        texts.append(FormatValue(v.type, v.order, s.bytes, k));
    }
    o.valueText = texts.join(QLatin1Char(','));
    o.lastGoodUs = s.lastGoodUs;
    o.lastGoodWallMs = t.wallMs - (t.nowUs - s.lastGoodUs) / MicrosecondsPerMs;
    return o;
}

orvex::StationHealth StationHealthOf(const StationStats &s)
{
    orvex::StationHealth h;
    h.station = s.station;
    h.state = orvex::StationState(s.state);
    h.exchanges = s.exchanges;
    h.good = s.good;
    h.timeouts = s.timeouts;
    h.crcFailures = s.crcFailures;
    h.wrongLengths = s.wrongLengths;
    h.giveUps = s.giveUps;
    h.skipped = s.skipped;
    for (size_t code = 0; code < s.exceptions.size(); ++code) {
        if (s.exceptions[code] > 0)
            h.exceptions.insert(int(code), s.exceptions[code]);
    }
    h.exceptionTotal = s.exceptionTotal();
    h.responseMeanMs = s.responseMeanMs();
    h.responseMaxMs = double(s.responseMaxUs) / double(MicrosecondsPerMs);
    return h;
}

orvex::Snapshot TakeSnapshot(const QList<Variable> &variables, const QList<VariableState> &states, const Stats &stats,
                             const SnapshotTimes &t)
{
    orvex::Snapshot snap;
    snap.variables.reserve(variables.size());
    for (int i = 0; i < variables.size(); ++i)
        snap.variables.append(VariableSnapshotOf(variables[i], states[i], t));
    for (const StationStats &s : stats.stations())
        snap.stations.append(StationHealthOf(s));
    snap.scans = t.scans;
    snap.elapsedSeconds = double(t.nowUs - t.startUs) / double(MicrosecondsPerSecond);
    snap.scansPerSecond = snap.elapsedSeconds > 0 ? double(t.scans) / snap.elapsedSeconds : 0.0;
    snap.staleBytes = stats.staleBytes();
    snap.echoMismatches = stats.echoMismatches();
    snap.wallClockMs = t.wallMs;
    snap.monotonicUs = t.nowUs;
    return snap;
}
