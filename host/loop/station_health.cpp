#include "loop/station_health.h"

#include "modbus/result_codes.h"

namespace {

constexpr int BroadcastStation = 0;

// A station that answered at all, even with an exception, is alive.
bool Answered(const ExchangeRecord &r)
{
    return !r.skipped && (r.kind == ReplyKind::Good || r.kind == ReplyKind::Exception);
}

} // namespace

StationHealthPolicy::StationHealthPolicy(Clock &clock, const DemotionSettings &settings)
    : clock_(clock), settings_(settings)
{
    settings_.demoteAfter = qMax(1, settings_.demoteAfter);
    settings_.demoteForUs = qMax<qint64>(0, settings_.demoteForUs);
    settings_.demoteMaxUs = qMax(settings_.demoteForUs, settings_.demoteMaxUs);
}

StationStanding &StationHealthPolicy::find(int station)
{
    for (StationStanding &s : stations_) {
        if (s.station == station)
            return s;
    }
    stations_.emplace_back();
    stations_.back().station = station;
    return stations_.back();
}

const StationStanding *StationHealthPolicy::standing(int station) const
{
    for (const StationStanding &s : stations_) {
        if (s.station == station)
            return &s;
    }
    return nullptr;
}

bool StationHealthPolicy::admit(const FrameFacts &frame)
{
    if (!settings_.enabled || frame.station == BroadcastStation)
        return true;
    StationStanding &s = find(frame.station);
    if (s.state != orvex::StationState::Offline)
        return true;
    const qint64 now = clock_.nowUs();
    if (now < s.nextProbeUs)
        return false;
    // This frame is the probe; the driver's retries of it stay off the wire.
    s.nextProbeUs = now + s.periodUs;
    return true;
}

void StationHealthPolicy::goOffline(StationStanding &s, qint64 periodUs, const QString &why)
{
    const qint64 now = clock_.nowUs();
    if (s.state != orvex::StationState::Offline)
        s.offlineSinceUs = now;
    s.state = orvex::StationState::Offline;
    s.periodUs = periodUs;
    s.nextProbeUs =
        settings_.enabled ? now + periodUs : 0; // without demotion it is polled as usual
    s.reason = why;
}

void StationHealthPolicy::record(const ExchangeRecord &r)
{
    if (r.frame.station == BroadcastStation)
        return;
    StationStanding &s = find(r.frame.station);
    if (Answered(r)) {
        s.state = orvex::StationState::Online;
        s.givenUpInARow = 0;
        s.periodUs = 0;
        s.nextProbeUs = 0;
        s.reason.clear();
        return;
    }
    const bool givenUp = ClassifyResult(r.resultCode).kind == ResultClass::GivenUp;
    if (s.state == orvex::StationState::Offline) {
        // A probe that went unanswered: longer off scan, up to the ceiling.
        if (settings_.enabled && !r.skipped && r.kind != ReplyKind::LineFailure)
            goOffline(s, qMin(s.periodUs * 2, settings_.demoteMaxUs), s.reason);
        return;
    }
    // A line that failed says nothing about the station behind it: the
    // outage takes every station offline on its own, and the station is
    // judged afresh once the line is back.
    if (!givenUp || r.kind == ReplyKind::LineFailure)
        return;
    ++s.givenUpInARow;
    const QString why = QStringLiteral("%1 exchanges given up in a row (%2)")
                            .arg(s.givenUpInARow)
                            .arg(ReplyKindText(r.kind, r.exceptionCode));
    if (!settings_.enabled)
        goOffline(s, 0, why); // shown offline, but still polled as before
    else if (s.givenUpInARow >= settings_.demoteAfter)
        goOffline(s, settings_.demoteForUs, why);
}

void StationHealthPolicy::lineLost(const QString &why)
{
    for (StationStanding &s : stations_)
        goOffline(s, s.state == orvex::StationState::Offline ? s.periodUs : settings_.demoteForUs,
                  why);
}

// Every station is on scan again at once, judged only by what it does from
// now on: nothing learnt while the line was down (give-ups, probe times, the
// doubled period) is kept. Until a station answers its state is unknown.
void StationHealthPolicy::lineRestored()
{
    for (StationStanding &s : stations_) {
        const int station = s.station;
        s = StationStanding();
        s.station = station;
    }
}
