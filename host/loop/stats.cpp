/*
 * Turns each exchange record into counts for its station, whose entry is made when it first
 * appears. A record passes through count, reply kind, response time and then station state, while
 * stale bytes and echo mismatches are summed over all stations.
 */
#include "loop/stats.h"

#include "modbus/result_codes.h"

#include <orvex/line_types.h>

quint64 StationStats::exceptionTotal() const
{
    quint64 total = 0;
    for (const quint64 n : exceptions)
        total += n;
    return total;
}

double StationStats::responseMeanMs() const
{
    // Zero before the first reply, which also avoids dividing by zero; 4 replies totalling 10000
    // us give 2.5 ms.
    return replies == 0 ? 0.0
                        : double(responseTotalUs) / double(replies) / double(MicrosecondsPerMs);
}

StationStats &Stats::station(int number)
{
    for (StationStats &s : stations_) {
        if (s.station == number)
            return s;
    }
    // Appending may move the whole vector, so a reference returned earlier holds only until a new
    // station appears.
    stations_.emplace_back();
    stations_.back().station = number;
    return stations_.back();
}

void Stats::record(const ExchangeRecord &r)
{
    StationStats &s = station(r.frame.station);
    if (r.skipped) {
        // Held off the wire: nothing was sent, nothing timed out, and the
        // driver giving it up says nothing new about the station.
        ++s.skipped;
        return;
    }
    ++s.exchanges;
    staleBytes_ += quint64(r.staleBytes);
    echoMismatches_ += r.echoMismatch ? 1 : 0;
    switch (r.kind) {
    case ReplyKind::Good:
        ++s.good;
        break;
    case ReplyKind::Broadcast:
        ++s.good;
        break;
    case ReplyKind::Timeout:
        ++s.timeouts;
        break;
    case ReplyKind::WrongLength:
        ++s.wrongLengths;
        break;
    case ReplyKind::CrcFailure:
        ++s.crcFailures;
        break;
    case ReplyKind::Exception:
        // The cast keeps the index within the 256 counters.
        ++s.exceptions[size_t(quint8(r.exceptionCode))];
        break;
    case ReplyKind::LineFailure:
    case ReplyKind::Withdrawn: // never recorded: nothing went on the wire
        break;
    }
    // Damaged replies are timed too, as the station did respond.
    if (r.received > 0) {
        const qint64 us = r.doneUs - r.sentUs;
        ++s.replies;
        s.responseTotalUs += us;
        s.responseMaxUs = qMax(s.responseMaxUs, us);
    }
    const ResultClass verdict = ClassifyResult(r.resultCode).kind;
    // Tested first, so an exception that ends in a give-up leaves the station offline. A failure
    // still being retried leaves the state as it was.
    if (verdict == ResultClass::GivenUp) {
        ++s.giveUps;
        s.state = int(orvex::StationState::Offline);
    } else if (r.kind == ReplyKind::Good || r.kind == ReplyKind::Exception) {
        s.state = int(orvex::StationState::Online); // an exception reply is a station that answers
    }
}
