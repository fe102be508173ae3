// When a scan ends.
//
// The driver raises the ComInfo scan-complete flag after more good exchanges
// in a row than the cyclic read list has blocks. It raises it only while the
// flag is down, so the tool lowers it again after counting a scan (the host
// may preset the driver's fields between communication turns).
//
// Every failed reply lowers the flag and restarts the driver's count, so
// while a station stays silent the flag would never rise. Then a scan ends
// instead when the cyclic list has come full circle (its first block is
// requested again) with a failure seen since the last scan.
#ifndef ORVEX_HOST_SCAN_TRACKER_H
#define ORVEX_HOST_SCAN_TRACKER_H

#include "exchange_loop.h"

class ScanTracker {
public:
    // After an exchange; true when it ended a scan.
    bool afterExchange(ComInfo &info, const ExchangeRecord &record);
    // After a turn in which the driver had nothing to send.
    bool afterIdleTurn(ComInfo &info);

private:
    bool takeFlag(ComInfo &info);

    bool failedSinceScan_ = false;
    bool haveFirstBlock_ = false;
    FrameFacts firstBlock_;
};

#endif // ORVEX_HOST_SCAN_TRACKER_H
