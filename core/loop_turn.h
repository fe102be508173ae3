// The communication loop runs on one thread: ComCommunication and DataCom
// share the send queue, the request source and the turn counters without a
// lock. A host that lets a second thread into the loop while a call is under
// way would free a frame the first is reading; instead the overlapping call
// finds the loop taken and leaves at once, touching nothing.
#ifndef ORVEX_CORE_LOOP_TURN_H
#define ORVEX_CORE_LOOP_TURN_H

#include "orvex.h"

#include <atomic>

// Holds the loop for the lifetime of the object, if it was free.
class LoopTurn {
public:
    explicit LoopTurn(std::atomic<bool> &inUse)
        : inUse_(inUse), claimed_(!inUse.exchange(true, std::memory_order_acquire))
    {
    }
    ~LoopTurn()
    {
        if (claimed_)
            inUse_.store(false, std::memory_order_release);
    }
    LoopTurn(const LoopTurn &) = delete;
    LoopTurn &operator=(const LoopTurn &) = delete;

    bool Claimed() const { return claimed_; }

private:
    std::atomic<bool> &inUse_;
    const bool claimed_;
};

// What DataCom answers to a call that overlapped another: result code 0, the
// exchange is not judged. A record of its own, since the driver's result
// record belongs to the call under way.
inline const VarItem &OverlappingCallRecord()
{
    static const VarItem record{};
    return record;
}

#endif // ORVEX_CORE_LOOP_TURN_H
