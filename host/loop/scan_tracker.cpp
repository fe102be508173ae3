#include "loop/scan_tracker.h"

#include "modbus/result_codes.h"

quint64 ScanTracker::BlockKey(const FrameFacts &f)
{
    return (quint64(quint32(f.address)) << 32) | (quint64(quint8(f.station)) << 24) |
           (quint64(quint8(f.area)) << 16) | quint64(quint16(f.count));
}

void ScanTracker::reset()
{
    known_ = false;
    expected_ = 0;
    blocks_.clear();
    concluded_.clear();
}

int ScanTracker::afterExchange(const ExchangeRecord &r)
{
    if (r.frame.direction != orvex::ReadDirection || r.frame.hostKey == oneShotKey_)
        return 0;
    if (ClassifyResult(r.resultCode).kind == ResultClass::Retry)
        return 0;
    const quint64 key = BlockKey(r.frame);
    int ended = 0;
    if (!known_) {
        if (!concluded_.contains(key)) {
            concluded_.insert(key);
            if (expected_ == 0 || concluded_.size() < expected_)
                return 0;
            blocks_ = concluded_; // as many as the list holds: the first scan ends here
            known_ = true;
            concluded_.clear();
            return 1;
        }
        // Come full circle: the first scan ended before this exchange.
        blocks_ = concluded_;
        known_ = true;
        concluded_.clear();
        ended = 1;
    } else if (!blocks_.contains(key)) {
        // A block the list did not hold: it was declared anew.
        reset();
        concluded_.insert(key);
        return 0;
    }
    concluded_.insert(key);
    if (concluded_.size() == blocks_.size()) {
        concluded_.clear();
        ++ended;
    }
    return ended;
}
