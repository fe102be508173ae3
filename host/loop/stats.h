// Line statistics per station, from what the tool saw on the line and the
// result codes the driver gave.
#ifndef ORVEX_HOST_STATS_H
#define ORVEX_HOST_STATS_H

#include "loop/exchange_loop.h"

#include <array>
#include <vector>

struct StationStats {
    int station = 0;
    quint64 exchanges = 0; // requests sent, retries included
    quint64 good = 0;      // replies the tool found sound
    quint64 timeouts = 0;
    quint64 crcFailures = 0;
    quint64 wrongLengths = 0;
    quint64 giveUps = 0;                   // exchanges the driver gave up on the wire
    std::array<quint64, 256> exceptions{}; // by exception code
    quint64 replies = 0;                   // replies with at least one byte, for the response time
    qint64 responseTotalUs = 0;
    qint64 responseMaxUs = 0;
    quint64 skipped = 0; // answered by the gate without the wire
    int state = 0;       // orvex::StationState: online after a sound reply, offline after a give-up

    quint64 exceptionTotal() const;
    double responseMeanMs() const;
};

class Stats {
public:
    void record(const ExchangeRecord &record);
    const std::vector<StationStats> &stations() const { return stations_; }
    quint64 staleBytes() const { return staleBytes_; }
    quint64 echoMismatches() const { return echoMismatches_; }

private:
    StationStats &station(int number);

    std::vector<StationStats> stations_; // in order of first appearance
    quint64 staleBytes_ = 0;
    quint64 echoMismatches_ = 0;
};

#endif // ORVEX_HOST_STATS_H
