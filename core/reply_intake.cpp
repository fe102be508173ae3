// Reply intake: judges what the host received against the frame in flight,
// stores good read payloads, and ends, keeps or gives up the exchange.
#include "core/driver.h"

#include "core/intake_status.h"
#include "core/one_shot_notice.h"
#include "core/records.h"
#include "core/settings_access.h"

#include <algorithm>
#include <climits>

namespace {
// Reply validation verdicts.
constexpr qint32 CheckData = 1;
constexpr qint32 CheckNoData = 2;
// An expected reply length that accepts any number of bytes.
constexpr qint32 AnyLength = -1;
// Auxiliary 1 of a foreign-origin request that wants its reply stored.
constexpr qint32 StoreForeignReply = -1;
} // namespace

const VarItem *Orvex::DataCom(const QByteArray &reply, qint32 received)
{
    result.resultCode = ResultGood;
    if (sendQueue.isEmpty())
        return &result;
    ComInfo *info = Settings();
    if (!info) {
        // Settings withdrawn while a frame is in flight: nothing can be judged,
        // so the exchange stays open and the frame is offered again.
        result.resultCode = ResultRetry;
        return &result;
    }

    const VarItem &item = sendQueue.first().item;
    const bool matching = item.originMark == Load(info->originMark);
    const qint32 status = matching ? MatchingOriginIntake(reply, received)
                                   : ForeignOriginIntake(reply, received, *info);
    const qint32 code = ResultCodeOf(status, item.hostKey);
    // The station of the request that was served; the head frame is gone below.
    const qint32 servedStation = item.station;

    if (IsGoodResult(code)) {
        faultFlag.store(false);
        sendQueue.removeFirst();
        // The host may preset the counts: add in 64 bits, keep within 32.
        const qint64 answered = qint64(Load(info->framesAnswered)) + 1;
        Store(info->framesAnswered, qint32(qMin<qint64>(answered, INT_MAX)));
        if (answered < Load(info->framesInExchange)) {
            // More frames make up this exchange; its list entry stays in place.
            QMutexLocker lock(&listLock);
            result.resultCode = code;
            return &result;
        }
        QMutexLocker lock(&listLock);
        if (Load(info->scanComplete) == 0 && matching) {
            const qint32 scanned = scanCounter.fetch_add(1) + 1;
            if (scanned > readList.size()) {
                scanCounter.store(0);
                Store(info->scanComplete, 1);
            }
        }
        return EndExchange(*info, code, matching, servedStation);
    }

    faultFlag.store(true);
    scanCounter.store(0);
    Store(info->scanComplete, 0);
    const qint64 failures = qint64(Load(info->failureCount)) + 1;
    if (failures <= Load(info->retryLimit)) {
        Store(info->failureCount, qint32(failures)); // fits: at most the limit
        QMutexLocker lock(&listLock);
        result.resultCode = ResultRetry;
        return &result;
    }
    // Given up.
    Store(info->failureCount, 0);
    sendQueue.clear();
    QMutexLocker lock(&listLock);
    return EndExchange(*info, code, matching, servedStation);
}

qint32 Orvex::MatchingOriginIntake(const QByteArray &reply, qint32 received)
{
    const CommFrame &head = sendQueue.first();
    if (received == 0 && head.expectedReplyLength != 0)
        return IntakeNothing;
    if (head.expectedReplyLength != received && head.expectedReplyLength != AnyLength)
        return IntakeWrongLength;
    switch (CheckReply(reply, received)) {
    case CheckData: {
        QMutexLocker lock(&imageLock);
        CopyReplyToRegister(reply);
        return IntakeGood;
    }
    case CheckNoData:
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
    if (verdict != CheckData && verdict != CheckNoData)
        return IntakeForeignRejected;
    if (head.item.aux1 != StoreForeignReply)
        return IntakeForeignGood;
    {
        QMutexLocker lock(&imageLock);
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
// its writes). Purged one-shot reads are not reported.
void Orvex::PurgeAfterGiveUp(const ComInfo &info, qint32 failedStation)
{
    if (Load(info.multiStation) == 0) {
        onceReadQueue.clear();
        writeQueue.clear();
        return;
    }
    const auto ofStation = [failedStation](const VarItem &e) { return e.station == failedStation; };
    onceReadQueue.erase(std::remove_if(onceReadQueue.begin(), onceReadQueue.end(), ofStation), onceReadQueue.end());
    writeQueue.erase(std::remove_if(writeQueue.begin(), writeQueue.end(), ofStation), writeQueue.end());
}
