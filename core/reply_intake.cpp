// Reply intake: judges what the host received against the frame in flight,
// stores good read payloads, and ends, keeps or gives up the exchange.
#include "core/driver.h"

#include "core/intake_status.h"
#include "core/loop_turn.h"
#include "core/one_shot_notice.h"
#include "core/records.h"
#include "core/settings_access.h"
#include "protocol/reply_check.h"

#include <algorithm>
#include <climits>
#include <new>

namespace {
// An expected reply length that accepts any number of bytes.
constexpr qint32 AnyLength = -1;
// Auxiliary 1 of a foreign-origin request that wants its reply stored.
constexpr qint32 StoreForeignReply = -1;
} // namespace

const VarItem *Orvex::DataCom(const QByteArray &reply, qint32 received)
{
    const LoopTurn turn(loopInUse);
    if (!turn.Claimed())
        return &OverlappingCallRecord();
    // Until the reply is judged the record says "the same frame comes again",
    // so a call cut short by an allocation failure, here or in the exported
    // forwarder, never reports the exchange as ended.
    result.resultCode = ResultRetry;
    if (sendQueue.isEmpty()) {
        result.resultCode = ResultGood;
        return &result;
    }
    ComInfo *info = Settings();
    if (!info) {
        // Settings withdrawn while a frame is in flight: nothing can be judged,
        // so the exchange stays open and the frame is offered again.
        return &result;
    }

    const VarItem &item = sendQueue.first().item;
    const bool matching = item.originMark == Load(info->originMark);
    qint32 status = IntakeRejected;
    try {
        status = matching ? MatchingOriginIntake(reply, received)
                          : ForeignOriginIntake(reply, received, *info);
    } catch (const std::bad_alloc &) {
        // The payload could not be stored (no memory for the station cells):
        // the reply is not taken and counts as no failure of the line; the
        // frame stays queued and its next reply is stored whole.
        return &result;
    }
    const qint32 code = ResultCodeOf(status, item.hostKey);
    return IsGoodResult(code) ? GoodReply(*info, code, matching)
                              : FailedReply(*info, code, matching);
}

// The head frame was answered well: it leaves the send queue, and its list
// entry leaves its place once every frame of the exchange is answered.
const VarItem *Orvex::GoodReply(ComInfo &info, qint32 code, bool matching)
{
    // The station of the request that was served; the head frame is gone below.
    const qint32 servedStation = sendQueue.first().item.station;
    faultFlag.store(false);
    sendQueue.removeFirst();
    // The host may preset the counts: add in 64 bits, keep within 32.
    const qint64 answered = qint64(Load(info.framesAnswered)) + 1;
    Store(info.framesAnswered, qint32(qMin<qint64>(answered, INT_MAX)));
    LockHolder lock(listLock);
    if (answered < Load(info.framesInExchange)) {
        // More frames make up this exchange; its list entry stays in place.
        result.resultCode = code;
        return &result;
    }
    if (Load(info.scanComplete) == 0 && matching) {
        const qint32 scanned = scanCounter.fetch_add(1) + 1;
        if (scanned > readList.size()) {
            scanCounter.store(0);
            Store(info.scanComplete, 1);
        }
    }
    return EndExchange(info, code, matching, servedStation);
}

// The head frame was not answered well: it is sent again until the host's
// retry limit is spent, then the exchange is given up.
const VarItem *Orvex::FailedReply(ComInfo &info, qint32 code, bool matching)
{
    const qint32 failedStation = sendQueue.first().item.station;
    faultFlag.store(true);
    scanCounter.store(0);
    Store(info.scanComplete, 0);
    const qint64 failures = qint64(Load(info.failureCount)) + 1;
    if (failures <= Load(info.retryLimit)) {
        Store(info.failureCount, qint32(failures)); // fits: at most the limit
        return &result;                             // still ResultRetry
    }
    Store(info.failureCount, 0);
    sendQueue.clear();
    LockHolder lock(listLock);
    return EndExchange(info, code, matching, failedStation);
}

qint32 Orvex::MatchingOriginIntake(const QByteArray &reply, qint32 received)
{
    const CommFrame &head = sendQueue.first();
    if (received == 0 && head.expectedReplyLength != 0)
        return IntakeNothing;
    if (head.expectedReplyLength != received && head.expectedReplyLength != AnyLength)
        return IntakeWrongLength;
    switch (CheckReply(reply, received)) {
    case ReplyWithData: {
        LockHolder lock(store.lock);
        CopyReplyToRegister(reply);
        return IntakeGood;
    }
    case ReplyWithoutData:
        return IntakeGood;
    default:
        return IntakeRejected;
    }
}

qint32 Orvex::ForeignOriginIntake(const QByteArray &reply, qint32 received, const ComInfo &info)
{
    const CommFrame &head = sendQueue.first();
    if (received == 0 && head.expectedReplyLength != 0)
        return IntakeForeignNothing;
    if (head.expectedReplyLength != received && head.expectedReplyLength != AnyLength)
        return IntakeForeignWrongLength;
    const qint32 verdict = CheckReply(reply, received);
    if (verdict != ReplyWithData && verdict != ReplyWithoutData)
        return IntakeForeignRejected;
    if (head.item.aux1 != StoreForeignReply)
        return IntakeForeignGood;
    {
        LockHolder lock(store.lock);
        CopyReplyToRegister(reply);
    }
    return Load(info.framesAnswered) == 1 ? IntakeForeignGood : IntakeGood;
}

// The exchange has ended, well or given up. Caller holds the list lock.
const VarItem *Orvex::EndExchange(const ComInfo &info, qint32 code, bool matching,
                                  qint32 failedStation)
{
    RetireServedEntry(info, matching);
    if (faultFlag.load())
        PurgeAfterGiveUp(info, failedStation);
    result.resultCode = code;
    return &result;
}

// The list entry the exchange served leaves its place: writes and one-shot
// reads are done, a cyclic block goes to the back to be read again later.
void Orvex::RetireServedEntry(const ComInfo &info, bool matching)
{
    switch (requestSource) {
    case SourceWrite:
        if (!writeQueue.isEmpty()) {
            AssignResult(result, writeQueue.first());
            writeQueue.removeFirst();
        }
        break;
    case SourceOnceRead:
        if (matching && !onceReadQueue.isEmpty())
            NotifyOneShotEnd(*this, info, faultFlag.load() ? OneShotGivenUp : OneShotSucceeded);
        if (!onceReadQueue.isEmpty()) {
            AssignResult(result, onceReadQueue.first());
            onceReadQueue.removeFirst();
        }
        break;
    case SourceCyclic:
        if (!readList.isEmpty()) {
            AssignResult(result, readList.first());
            readList.move(0, readList.size() - 1);
        }
        break;
    default:
        break;
    }
}

// After a give-up the pending writes and one-shot reads are dropped, since
// the line or the station is in trouble. With several stations on the line
// only the failed station's entries go: the station of the request that
// failed, which is not always the entry retirement copied (a cyclic list
// rebuilt or emptied meanwhile would name another, healthy station and lose
// its writes). A host waits for the callback of every one-shot read it
// queued, so each dropped one is reported as given up, by the same rule as
// the one that failed (see NotifyPurgedOneShots).
void Orvex::PurgeAfterGiveUp(const ComInfo &info, qint32 failedStation)
{
    const bool everyStation = Load(info.multiStation) == 0;
    const auto purged = [everyStation, failedStation](const VarItem &e) {
        return everyStation || e.station == failedStation;
    };
    NotifyPurgedOneShots(*this, info, purged);
    onceReadQueue.erase(std::remove_if(onceReadQueue.begin(), onceReadQueue.end(), purged),
                        onceReadQueue.end());
    writeQueue.erase(std::remove_if(writeQueue.begin(), writeQueue.end(), purged),
                     writeQueue.end());
}
