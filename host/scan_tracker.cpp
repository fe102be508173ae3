/*
 * Decides after each exchange or idle turn whether a scan has ended, by the driver's flag or by a
 * wrap-around of the cyclic list after a failure.
 */
#include "scan_tracker.h"

#include "result_codes.h"

bool ScanTracker::takeFlag(ComInfo &info)
{
    if (info.scanComplete == 0)
        return false;
    info.scanComplete = 0;
    failedSinceScan_ = false;
    return true;
}

bool ScanTracker::afterExchange(ComInfo &info, const ExchangeRecord &r)
{
    bool wrapped = false;
    if (r.frame.isCyclicBlock() && !r.resent) {
        if (!haveFirstBlock_) {
            firstBlock_ = r.frame;
            haveFirstBlock_ = true;
        } else {
            wrapped = r.frame.sameRequest(firstBlock_);
        }
    }
    // The wrap-around ends the scan before this exchange: its own outcome
    // belongs to the next one.
    bool ended = wrapped && failedSinceScan_;
    if (ended)
        failedSinceScan_ = false;
    if (ClassifyResult(r.resultCode).kind != ResultClass::Good)
        failedSinceScan_ = true;
    // takeFlag comes first so that the flag is lowered even when the wrap-around ended the scan;
    // both together count once.
    return takeFlag(info) || ended;
}

bool ScanTracker::afterIdleTurn(ComInfo &info) { return takeFlag(info); }
