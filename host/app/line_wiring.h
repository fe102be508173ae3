// The line's part of a run of orvex-host beyond opening it: the serial
// tuning handed to the line kit, the broadcasts Modbus TCP cannot carry,
// and the notices that make a wrong line option visible (a high USB latency
// timer, an echo that never comes, sum framing nobody answers).
#ifndef ORVEX_HOST_APP_LINE_WIRING_H
#define ORVEX_HOST_APP_LINE_WIRING_H

#include "app/options.h"

#include <orvex/line.h>

#include <memory>

class LineFaultDiagnosis;

void ApplySerialTuning(const SerialTuning &tuning, orvex::LineSettings *settings);

// A --write to station 0 (the broadcast) over Modbus TCP: false with the
// message.
bool RefuseModbusTcpBroadcasts(const Options &options, const orvex::LineHost &host, QString *error);

// Prints each line-fault notice once, on standard error, from the exchange
// events of the first exchanges.
class LineFaultNotices {
public:
    LineFaultNotices(const Options &options, orvex::LineHost &host);
    ~LineFaultNotices();
    void onExchange(const orvex::ExchangeEvent &event);

private:
    orvex::LineHost &host_;
    bool eventsWantedElsewhere_; // a trace or the web view shows every exchange
    bool echo_;
    std::unique_ptr<LineFaultDiagnosis> diagnosis_;
};

// Null when the options leave nothing to watch (no --echo, no --framing sum);
// else the watcher, fed by the host's exchange events, which it turns on.
std::unique_ptr<LineFaultNotices> WatchLineFaults(const Options &options, orvex::LineHost &host);

#endif // ORVEX_HOST_APP_LINE_WIRING_H
