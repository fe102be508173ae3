// The request scheduler: which list the next request comes from.
//
// Writes go first, but after five write turns in a row the one-shot reads get
// a chance, and after five one-shot turns the cyclic read list gets one, so
// that neither a flood of writes nor of one-shot reads stops the polling for
// long. Only a cyclic turn or an idle pass resets the turn counters.
#include "core/driver.h"

#include "core/loop_turn.h"
#include "core/one_shot_notice.h"
#include "core/settings_access.h"

#include <new>

namespace {
constexpr qint32 TurnLimit = 5;
} // namespace

const CommFrame *Orvex::ComCommunication()
{
    const LoopTurn turn(loopInUse);
    if (!turn.Claimed())
        return nullptr;
    // A frame still in the send queue was not answered well yet: send it again.
    if (!sendQueue.isEmpty())
        return &sendQueue.first();

    ComInfo *info = Settings();
    if (!info)
        return nullptr;

    try {
        LockHolder lock(listLock);
        ScheduleNextRequest(*info);
    } catch (const std::bad_alloc &) {
        // The builders leave the send queue as it was; the host sees "nothing
        // to send now" and asks again on its next turn.
        return nullptr;
    }
    return sendQueue.isEmpty() ? nullptr : &sendQueue.first();
}

// Caller holds the list lock.
void Orvex::ScheduleNextRequest(ComInfo &info)
{
    const bool sumFraming = Load(info.framing) != 0;

    if (!writeQueue.isEmpty() && writeTurns < TurnLimit) {
        requestSource = SourceWrite;
        if (sumFraming)
            MakeSumWriteFrame(writeQueue.first());
        else
            MakeWriteFrame(writeQueue.first());
        ++writeTurns;
        RetireUnbuiltHead(info);
    } else if (!onceReadQueue.isEmpty() && onceTurns < TurnLimit) {
        requestSource = SourceOnceRead;
        BuildReadFrame(onceReadQueue.first(), sumFraming);
        ++onceTurns;
        RetireUnbuiltHead(info);
    } else if (!readList.isEmpty()) {
        requestSource = SourceCyclic;
        BuildReadFrame(readList.first(), sumFraming);
        writeTurns = 0;
        onceTurns = 0;
        RetireUnbuiltHead(info);
    } else {
        // Idle pass: nothing to poll, so the scan is trivially complete.
        writeTurns = 0;
        onceTurns = 0;
        Store(info.scanComplete, 1);
    }
}

void Orvex::BuildReadFrame(const VarItem &item, bool sumFraming)
{
    if (sumFraming)
        MakeSumReadFrame(item);
    else
        MakeReadFrame(item);
}

// A head entry the builder made no frame for (a write to area 0, an area the
// CRC framing has no function code for, a negative count) would otherwise
// stay at the front of its list and be chosen again at every turn, blocking
// every entry behind it. It has had its one chance (a write to area 0 still
// reached the image through the builder), so it leaves its place now: a
// write or one-shot read is removed, a cyclic block goes to the back like an
// answered one. A one-shot read removed so is reported as given up.
// Caller holds the list lock.
void Orvex::RetireUnbuiltHead(const ComInfo &info)
{
    if (!sendQueue.isEmpty())
        return;
    switch (requestSource) {
    case SourceWrite:
        writeQueue.removeFirst();
        break;
    case SourceOnceRead:
        if (onceReadQueue.first().originMark == Load(info.originMark))
            NotifyOneShotEnd(*this, info, OneShotGivenUp);
        onceReadQueue.removeFirst();
        break;
    case SourceCyclic:
        readList.move(0, readList.size() - 1);
        break;
    default:
        break;
    }
}
