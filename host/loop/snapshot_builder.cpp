#include "loop/snapshot_builder.h"

namespace {

// Bad when there is no good value to show, or the station refuses the read;
// stale when a good value is on show but is no longer being refreshed.
orvex::Quality QualityOf(const VariableState &s, bool stationOffline, QString *reason)
{
    if (!s.everRead) {
        *reason = s.status == QLatin1String("waiting") ? QStringLiteral("never read")
                                                       : QStringLiteral("never read: ") + s.status;
        return orvex::Quality::Bad;
    }
    if (s.refused && !s.ok) {
        *reason = QStringLiteral("refused: ") + s.status;
        return orvex::Quality::Bad;
    }
    if (stationOffline) {
        *reason = QStringLiteral("station offline");
        return orvex::Quality::Stale;
    }
    if (!s.ok) {
        *reason = s.status;
        return orvex::Quality::Stale;
    }
    return orvex::Quality::Good;
}

} // namespace

// Every instant is placed from the one anchor and truncated once: going
// through wallMs (already truncated) would truncate twice, and the same
// instant would read 1 ms earlier in a later snapshot.
qint64 WallMsAt(const SnapshotTimes &t, qint64 us)
{
    const qint64 sinceStartUs = us - t.startUs;
    // Floor, not toward zero, so that instants before the start stay in order.
    qint64 ms = sinceStartUs / MicrosecondsPerMs;
    if (sinceStartUs % MicrosecondsPerMs < 0)
        --ms;
    return t.wallAtStartMs + ms;
}

void UpdateVariableSnapshot(orvex::VariableSnapshot *o, const Variable &v, const VariableState &s,
                            const SnapshotTimes &t, bool stationOffline)
{
    // What the variable is, once for a snapshot of another variable at
    // this place: its name's very text is this variable's when it was made
    // of this one before. Shared text, not copied: each copy is changed only
    // by being assigned anew, which leaves every other holder's as it was.
    if (v.name.isEmpty() || o->name.constData() != v.name.constData() ||
        o->name.size() != v.name.size()) {
        o->name = v.name;
        o->station = v.station;
        o->area = v.area;
        o->address = v.addressText;
        o->type = DisplayTypeName(v.type);
        o->unit = v.engineering.unit;
        o->count = v.count;
        o->writeOnly = !v.polled;
        o->writable = v.writable && v.area != orvex::InputBitArea;
        o->device = v.device;
        o->everRead = false; // nothing of its values is this variable's yet
    }
    o->status = s.status;
    o->reason.clear();
    o->quality = QualityOf(s, stationOffline, &o->reason);
    const bool wasRead = o->everRead;
    o->everRead = s.everRead;
    if (!s.everRead) {
        o->bytes.clear();
        o->values.clear();
        o->texts.clear();
        o->integers.clear();
        o->textual = false;
        o->valueText = QStringLiteral("-");
        o->lastGoodUs = 0;
        o->lastGoodWallMs = 0;
        return;
    }
    o->lastGoodUs = s.lastGoodUs;
    o->lastGoodWallMs = WallMsAt(t, s.lastGoodUs);
    // The same bytes decode to the same values: most of a plant's values do
    // not move from one snapshot to the next.
    if (wasRead && o->bytes == s.bytes)
        return;
    // A copy of its own: the state's bytes are refilled in place on the loop
    // thread while the snapshot is read on another.
    o->bytes = QByteArray(s.bytes.constData(), s.bytes.size());
    o->values.clear();
    o->texts.clear();
    o->integers.clear();
    o->textual = false;
    const PointFormat format = v.format();
    for (int k = 0; k < v.count; ++k) {
        const PointValue point = ReadPoint(format, v.engineering, s.bytes, k);
        o->values.append(point.number);
        o->texts.append(point.text);
        o->textual = point.textual;
        if (point.exactInteger)
            o->integers.append(point.integer);
    }
    // Exact integers for every value or for none, so that each stands by its index.
    if (o->integers.size() != o->values.size())
        o->integers.clear();
    // One value (most of a plant's) is its own text: shared, not joined anew.
    o->valueText = o->texts.size() == 1 ? o->texts.first() : o->texts.join(QLatin1Char(','));
}

orvex::VariableSnapshot VariableSnapshotOf(const Variable &v, const VariableState &s,
                                           const SnapshotTimes &t, bool stationOffline)
{
    orvex::VariableSnapshot o;
    UpdateVariableSnapshot(&o, v, s, t, stationOffline);
    return o;
}

orvex::StationHealth StationHealthOf(const StationStats &s, const StationStanding *standing,
                                     const SnapshotTimes &t)
{
    orvex::StationHealth h;
    h.station = s.station;
    h.state = standing ? standing->state : orvex::StationState(s.state);
    if (standing && standing->state == orvex::StationState::Offline) {
        h.offlineSinceWallMs = WallMsAt(t, standing->offlineSinceUs);
        h.nextProbeWallMs = standing->nextProbeUs > 0 ? WallMsAt(t, standing->nextProbeUs) : 0;
        h.reason = standing->reason;
    }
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

orvex::Snapshot TakeSnapshot(const QList<Variable> &variables, const QList<VariableState> &states,
                             const Stats &stats, const SnapshotTimes &t,
                             const StationHealthPolicy *health,
                             QList<orvex::VariableSnapshot> *previous)
{
    orvex::Snapshot snap;
    // The list of the snapshot before, changed where the variables changed:
    // in place when no one holds it any more, else copied once (its values'
    // data shared, not copied).
    QList<orvex::VariableSnapshot> list;
    if (previous && previous->size() == variables.size()) {
        list = std::move(*previous);
    } else {
        list.reserve(variables.size());
        for (int i = 0; i < variables.size(); ++i)
            list.append(orvex::VariableSnapshot());
    }
    for (int i = 0; i < variables.size(); ++i) {
        const int station = t.everyRequestTo >= 0 ? t.everyRequestTo : variables[i].station;
        const StationStanding *standing = health ? health->standing(station) : nullptr;
        const bool offline = standing && standing->state == orvex::StationState::Offline;
        UpdateVariableSnapshot(&list[i], variables[i], states[i], t, offline);
    }
    if (previous)
        *previous = list;
    snap.variables = std::move(list);
    for (const StationStats &s : stats.stations())
        snap.stations.append(StationHealthOf(s, health ? health->standing(s.station) : nullptr, t));
    snap.scans = t.scans;
    snap.elapsedSeconds = double(t.nowUs - t.startUs) / double(MicrosecondsPerSecond);
    snap.scansPerSecond = snap.elapsedSeconds > 0 ? double(t.scans) / snap.elapsedSeconds : 0.0;
    snap.staleBytes = stats.staleBytes();
    snap.echoMismatches = stats.echoMismatches();
    snap.wallClockMs = WallMsAt(t, t.nowUs);
    snap.monotonicUs = t.nowUs;
    return snap;
}
