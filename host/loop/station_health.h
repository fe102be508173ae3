// Which stations the loop puts on the wire. One dead station on a shared line
// would otherwise cost (retries + 1) x timeout per block on every scan and
// hold every healthy station's values back by that much. A station whose
// exchanges were given up a few times in a row is taken off scan: the gate
// answers the driver's frames for it with "nothing received" at once, so the
// driver gives them up without the wire; once per period one real request
// probes it, and the first reply it gives brings it back. The period doubles
// while the station stays dead, up to a ceiling.
//
// A line that is lost takes every station offline with it; once it is open
// again every station is on scan at once, its state unknown until it answers.
#ifndef ORVEX_HOST_LOOP_STATION_HEALTH_H
#define ORVEX_HOST_LOOP_STATION_HEALTH_H

#include "line/clock.h"
#include "loop/exchange_loop.h"

#include <orvex/line_types.h>

#include <vector>

struct DemotionSettings {
    bool enabled = true;
    int demoteAfter = 2; // give-ups in a row that take a station off scan
    qint64 demoteForUs = 10 * MicrosecondsPerSecond; // first period off scan
    qint64 demoteMaxUs = 60 * MicrosecondsPerSecond; // ceiling of the doubling
};

struct StationStanding {
    int station = 0;
    orvex::StationState state = orvex::StationState::Unknown;
    int givenUpInARow = 0;
    qint64 offlineSinceUs = 0;
    qint64 nextProbeUs = 0; // with demotion: the next real request while offline
    qint64 periodUs = 0;    // the current period off scan
    QString reason;         // why it is offline
};

class StationHealthPolicy final : public ExchangeGate {
public:
    StationHealthPolicy(Clock &clock, const DemotionSettings &settings);

    // Before each exchange: false holds the frame off the wire.
    bool admit(const FrameFacts &frame) override;
    // After each exchange, with the driver's verdict in the record.
    void record(const ExchangeRecord &record);
    // The line is gone: every station known so far goes offline with the reason.
    void lineLost(const QString &why);
    // The line is open again: every station is on scan, with a clean record.
    void lineRestored();

    // Null for a station that has had no exchange yet.
    const StationStanding *standing(int station) const;
    bool demotes() const { return settings_.enabled; }

private:
    StationStanding &find(int station);
    void goOffline(StationStanding &s, qint64 periodUs, const QString &why);

    Clock &clock_;
    DemotionSettings settings_;
    std::vector<StationStanding> stations_;
};

#endif // ORVEX_HOST_LOOP_STATION_HEALTH_H
