#include "loop/loop_runner.h"

#include "loop/snapshot_builder.h"
#include "modbus/result_codes.h"

#include <QtCore/QDateTime>

namespace {

constexpr qint64 BusyPollUs = 200;
// A scan with no block to read lasts at least this long, so that the scans a
// planner counts (a bad variable's turn to be read alone) keep coming at a
// pace of time, not of an idle spin.
constexpr qint64 EmptyScanUs = 100 * 1000;
constexpr qint64 BackoffSliceUs =
    50 * MicrosecondsPerMs; // a stop or a limit ends a back-off within this

// A request ended because the line is down, at once or at the line's loss.
const char LineDownText[] = "given up: line down";

QString Seconds(qint64 us)
{
    return QString::number(double(us) / double(MicrosecondsPerSecond), 'g', 3);
}

// The driver has one instance per process and one notification callback: the
// requests of the run that is going on take the notifications.
HostRequests *g_requests = nullptr;
qint32 g_tag = 0;

// Runs inside DataCom with the driver's list lock held: it only takes note.
void OnNotification(qint32 tag, qint32 hostKey, qint32 hostSubKey, qint32 status)
{
    if (tag == g_tag && g_requests)
        g_requests->notify(hostKey, hostSubKey, status);
}

orvex::ExchangeOutcome OutcomeOf(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::Good:
        return orvex::ExchangeOutcome::Good;
    case ReplyKind::Broadcast:
        return orvex::ExchangeOutcome::Broadcast;
    case ReplyKind::Timeout:
        return orvex::ExchangeOutcome::Timeout;
    case ReplyKind::WrongLength:
        return orvex::ExchangeOutcome::WrongLength;
    case ReplyKind::CrcFailure:
        return orvex::ExchangeOutcome::CrcFailure;
    case ReplyKind::Exception:
        return orvex::ExchangeOutcome::Exception;
    case ReplyKind::LineFailure:
        return orvex::ExchangeOutcome::LineFailure;
    case ReplyKind::Withdrawn:
        return orvex::ExchangeOutcome::Withdrawn;
    }
    return orvex::ExchangeOutcome::Timeout;
}

} // namespace

orvex::ExchangeEvent ExchangeEventOf(const ExchangeRecord &r, qint64 startUs)
{
    orvex::ExchangeEvent e;
    e.station = r.frame.station;
    // Copies of their own: the request bytes are the driver's and the reply
    // buffer is the transport's, both used again on the loop thread.
    e.request =
        QByteArray(r.request.constData(), qMin(r.frame.requestLength, int(r.request.size())));
    if (r.reply)
        e.reply = QByteArray(r.reply->constData(), qMin(r.received, int(r.reply->size())));
    e.expectedLength = r.frame.expectedLength;
    e.outcome = OutcomeOf(r.kind);
    e.exceptionCode = r.exceptionCode;
    e.resultCode = r.resultCode;
    e.sentUs = r.sentUs;
    e.doneUs = r.doneUs;
    e.startUs = startUs;
    e.staleBytes = r.staleBytes;
    e.echoMismatch = r.echoMismatch;
    e.resent = r.resent;
    e.skipped = r.skipped;
    e.outcomeText = ReplyText(r);
    e.resultText = FailureText(r);
    e.deviceRequest = r.deviceRequest;
    if (!r.skipped) {
        e.wireRequest = !r.wireRequest.isEmpty()     ? r.wireRequest
                        : !r.deviceRequest.isEmpty() ? r.deviceRequest
                                                     : e.request;
        e.wireReply = !r.wireReply.isEmpty() ? r.wireReply : e.reply;
    }
    e.deviceReply = r.deviceReply;
    for (const WirePair &pair : r.wirePairs)
        e.wireExchanges.append(orvex::WireExchange{pair.request, pair.reply});
    return e;
}

LoopRunner::LoopRunner(const DriverApi &api, ComInfo &info, ExchangeLoop &loop, Clock &clock,
                       const QList<Variable> &variables, bool multiStation, RequestQueue &queue)
    : api_(api), info_(info), loop_(loop), clock_(clock), variables_(variables),
      multiStation_(multiStation), queue_(queue), monitor_(variables, multiStation)
{
}

LoopRunner::~LoopRunner()
{
    if (g_requests == &requests_)
        g_requests = nullptr;
}

bool LoopRunner::limitReached(const RunLimits &limits, qint64 nowUs, orvex::StopReason *why) const
{
    if (limits.scans > 0 && scans_ >= limits.scans) {
        *why = orvex::StopReason::ScanLimit;
        return true;
    }
    if (limits.durationS > 0 &&
        double(nowUs - startUs_) >= limits.durationS * double(MicrosecondsPerSecond)) {
        *why = orvex::StopReason::DurationLimit;
        return true;
    }
    if (!limits.stopWhenRequestsDone || !queue_.anyPosted())
        return false;
    if (queue_.open() == 0) {
        *why = orvex::StopReason::RequestsDone;
        return true;
    }
    if (nowUs - startUs_ > limits.requestWaitLimitUs) {
        *why = orvex::StopReason::RequestWaitLimit;
        return true;
    }
    return false;
}

void LoopRunner::variablesReplaced(const QList<Variable> &before, bool multiStation,
                                   quint64 generation)
{
    multiStation_ = multiStation;
    generation_ = generation;
    monitor_.adopt(before, multiStation);
    lastVariables_.clear(); // of other variables at the same places
}

// Requests go to the driver in the order asked, except that a one-shot read
// waits for the writes asked before it to end: the driver takes turns
// between its write queue and its one-shot reads, so a read handed over at
// once could be answered before a write ahead of it reaches the device.
// What comes after a waiting read waits behind it, to keep the order.
void LoopRunner::submitQueued()
{
    // Walked as a constant: a list taken empty is not copied to be read.
    const QList<HostRequest> incoming = queue_.takeAll();
    for (const HostRequest &r : incoming) {
        postedUs_.insert(r.id, r.postedUs > 0 ? r.postedUs : clock_.nowUs());
        held_.append(r);
    }
    while (!held_.isEmpty()) {
        HostRequest r = held_.first();
        if (r.kind == orvex::RequestKind::ReadOnce && requests_.writePendingBefore(r.id))
            return;
        held_.removeFirst();
        if (r.generation != generation_) {
            // Checked against a list replaced since: its variable is looked
            // up again, and a request for one that went is refused.
            HostRequest again;
            QString why;
            const bool ok = r.kind == orvex::RequestKind::Write
                                ? PrepareWrite(r.name, r.valueText, variables_, &again, &why)
                                : PrepareReadOnce(r.name, variables_, &again, &why);
            if (!ok) {
                requests_.refuse(r, QStringLiteral("%1 (the variables were replaced)").arg(why));
                continue;
            }
            again.id = r.id;
            r = again;
        }
        const QString why = whyNotNow(r);
        if (why.isEmpty())
            requests_.submit(r, api_, info_, variables_);
        else
            requests_.giveUpAtOnce(r, why, variables_);
    }
}

// Held until the line or the station came back, a write would reach the PLC
// long after whoever sent it was told it failed (or stopped waiting).
QString LoopRunner::whyNotNow(const HostRequest &r) const
{
    if (!lineDownReason_.isEmpty())
        return QString::fromLatin1(LineDownText);
    if (!health_ || !health_->demotes() || r.variable < 0)
        return QString();
    const int station = multiStation_ ? variables_[r.variable].station : info_.defaultStation;
    const StationStanding *s = health_->standing(station);
    if (s && s->state == orvex::StationState::Offline && s->periodUs > 0)
        return QStringLiteral("given up: station %1 off scan (%2)").arg(station).arg(s->reason);
    return QString();
}

bool LoopRunner::emptyScanDue(qint64 nowUs, const RunPacing &pacing)
{
    if (!emptyList_ || nowUs - lastEmptyScanUs_ < qMax(pacing.pollDelayUs, EmptyScanUs))
        return false;
    lastEmptyScanUs_ = nowUs;
    return true;
}

void LoopRunner::waitWhileBusy(const std::atomic<bool> &stop, const RunOutput &out)
{
    while (out.busy && out.busy() && !stop.load())
        clock_.sleepUs(BusyPollUs);
}

void LoopRunner::handOutcomes(const RunOutput &out)
{
    QList<orvex::RequestOutcome> finished = requests_.takeFinished();
    if (finished.isEmpty())
        return; // most turns end nothing: no list is made writable for them
    for (orvex::RequestOutcome &o : finished) {
        const qint64 posted = postedUs_.take(o.id);
        // Refused before the line: nothing to measure.
        if (posted > 0 && o.status != orvex::RequestStatus::Refused) {
            o.latencyUs = clock_.nowUs() - posted;
            if (o.kind == orvex::RequestKind::Write && o.ok())
                writeLatenciesMs_.append(double(o.latencyUs) / double(MicrosecondsPerMs));
        }
        if (out.request)
            out.request(std::move(o));
        queue_.finished();
    }
}

void LoopRunner::handEvent(const ExchangeRecord &r, const RunOutput &out)
{
    if (!out.exchange ||
        (out.exchangesWanted && !out.exchangesWanted->load(std::memory_order_relaxed)))
        return;
    if (out.busy && out.busy())
        ++eventsDropped_;
    else
        out.exchange(ExchangeEventOf(r, startUs_));
}

// Nothing went on the wire: no station, statistic or scan hears of it. The
// driver ended the exchange, so its failure count starts afresh.
int LoopRunner::afterWithdrawn(const ExchangeRecord &r, const RunOutput &out)
{
    if (ClassifyResult(r.resultCode).kind == ResultClass::Good)
        info_.failureCount = 0;
    monitor_.recordWithdrawn(r.frame);
    requests_.withdrawnEnded(api_, variables_);
    handEvent(r, out);
    handOutcomes(out);
    return 0;
}

int LoopRunner::afterExchange(const ExchangeRecord &r, const RunOutput &out, qint64 nowUs)
{
    if (r.kind == ReplyKind::Withdrawn)
        return afterWithdrawn(r, out);
    // The driver counts failed replies until a give-up resets them, so
    // isolated failures far apart would add up to one; --retries is meant
    // per exchange, and an exchange that ended well starts the count afresh.
    if (ClassifyResult(r.resultCode).kind == ResultClass::Good)
        info_.failureCount = 0;
    if (r.kind == ReplyKind::Good)
        backoffUs_ = recovery_.firstBackoffUs;
    if (health_)
        health_->record(r);
    stats_.record(r);
    monitor_.record(r);
    requests_.record(r, api_, variables_, multiStation_);
    if (observer_)
        observer_(r);
    handEvent(r, out);
    handOutcomes(out);
    return schedule_ ? schedule_->afterExchange(r, nowUs) : tracker_.afterExchange(r);
}

void LoopRunner::handSnapshot(orvex::Snapshot::Trigger trigger, bool mustArrive,
                              const std::atomic<bool> &stop, const RunOutput &out)
{
    if (!out.snapshot)
        return;
    if (mustArrive && !out.snapshotsReplaceable)
        waitWhileBusy(stop, out);
    else if (out.busy && out.busy())
        return; // a refresh the consumer has no time for is skipped, not queued
    if (requests_.imageWrites() != imageWritesSeen_) {
        imageWritesSeen_ = requests_.imageWrites();
        monitor_.imageWritten();
    }
    monitor_.refreshValues(api_);
    SnapshotTimes t;
    t.scans = scans_;
    t.startUs = startUs_;
    t.nowUs = clock_.nowUs();
    t.wallAtStartMs = wallAtStartMs_;
    t.everyRequestTo = multiStation_ ? -1 : info_.defaultStation;
    orvex::Snapshot snap =
        TakeSnapshot(variables_, monitor_.states(), stats_, t, health_, &lastVariables_);
    snap.trigger = trigger;
    if (eventsDropped_ > 0) {
        notices_.append(QStringLiteral("%1 exchange events not shown: the receiver was behind")
                            .arg(eventsDropped_));
        eventsDropped_ = 0;
    }
    snap.notices.swap(notices_);
    if (schedule_)
        schedule_->describe(&snap);
    snap.queue = queue_.state();
    snap.writeLatenciesMs.swap(writeLatenciesMs_);
    snap.lineDown = !lineDownReason_.isEmpty();
    snap.lineReason = lineDownReason_;
    out.snapshot(std::move(snap));
}

orvex::StopReason LoopRunner::run(const std::atomic<bool> &stop, const RunLimits &limits,
                                  const RunPacing &pacing, const RunOutput &out, QString *lineError)
{
    g_requests = &requests_;
    g_tag = info_.notificationTag;
    loop_.setWithdrawal(&requests_.withdrawal());
    api_.RegistCallBackFuncIntf(&OnNotification, 0);
    startUs_ = clock_.nowUs();
    backoffUs_ = recovery_.firstBackoffUs;
    wallAtStartMs_ = QDateTime::currentMSecsSinceEpoch();
    qint64 nextTick = startUs_;
    lastSnapshotUs_ = startUs_;
    orvex::StopReason end = orvex::StopReason::Asked;
    submitQueued();
    handOutcomes(out);
    for (;;) {
        // The clock is read once before the turn and once after it: what
        // runs between takes microseconds, against limits and intervals of
        // milliseconds and more.
        const qint64 turnStart = clock_.nowUs();
        if (stop.load() || limitReached(limits, turnStart, &end))
            break;
        submitQueued();
        handOutcomes(out);
        if (heartbeat_)
            heartbeat_();
        ExchangeRecord record;
        int ended = 0;
        if (schedule_)
            schedule_->beforeTurn(turnStart);
        const bool exchanged = loop_.turn(&record);
        qint64 now = clock_.nowUs();
        if (exchanged) {
            ended = afterExchange(record, out, now);
            if (loop_.lineFailed()) {
                if (!recovery_.reopen) {
                    *lineError = loop_.lineError();
                    end = orvex::StopReason::LineFailed;
                    break;
                }
                if (!recoverLine(stop, limits, pacing, out, &end))
                    break;
                now = clock_.nowUs(); // the line was down a while
            }
        } else if (emptyScanDue(now, pacing)) {
            ended = 1; // nothing to read this scan: it ends all the same
        }
        if (pacing.tick && now >= nextTick) {
            pacing.tick();
            nextTick = now + pacing.tickIntervalUs;
        }
        if (ended > 0) {
            scans_ += ended;
            const int declared = scanBoundary_ ? scanBoundary_() : NoNewList;
            if (declared != NoNewList) {
                tracker_.reset();
                tracker_.expectBlocks(declared);
                emptyList_ = declared == 0;
                lastEmptyScanUs_ = now;
            }
            if (pacing.snapshotIntervalUs == 0 ||
                now - lastSnapshotUs_ >= pacing.snapshotIntervalUs) {
                handSnapshot(orvex::Snapshot::Trigger::ScanEnd, pacing.snapshotIntervalUs == 0,
                             stop, out);
                lastSnapshotUs_ = now;
            }
            // After the scan's snapshot, which shows the list it read.
            const int replaced = replacement_ && requests_.empty() ? replacement_() : NoNewList;
            if (replaced != NoNewList) {
                tracker_.reset();
                tracker_.expectBlocks(replaced);
                emptyList_ = false; // the new list's planner says so at its first scan end
            }
            pause(pacing.pollDelayUs, stop);
        } else {
            refreshIfDue(now, pacing, stop, out);
        }
    }
    handOutcomes(out);
    // The last snapshot always arrives, stop or not: it closes the views.
    std::atomic<bool> never{false};
    handSnapshot(orvex::Snapshot::Trigger::Final, true, never, out);
    g_requests = nullptr;
    loop_.setWithdrawal(nullptr);
    return end;
}

void LoopRunner::refreshIfDue(qint64 nowUs, const RunPacing &pacing, const std::atomic<bool> &stop,
                              const RunOutput &out)
{
    const qint64 interval =
        pacing.snapshotIntervalUs > 0 ? pacing.snapshotIntervalUs : SnapshotHeartbeatUs;
    if (nowUs - lastSnapshotUs_ < interval)
        return;
    handSnapshot(orvex::Snapshot::Trigger::Refresh, false, stop, out);
    lastSnapshotUs_ = nowUs;
}

// The pause after a scan. With a heartbeat it beats in slices, so that a
// long --poll-delay is no stuck loop to a watchdog, and a stop ends it.
void LoopRunner::pause(qint64 us, const std::atomic<bool> &stop)
{
    if (!heartbeat_) {
        clock_.sleepUs(us);
        return;
    }
    for (qint64 left = us; left > 0 && !stop.load(); left -= BackoffSliceUs) {
        clock_.sleepUs(qMin(left, BackoffSliceUs));
        heartbeat_();
    }
}

// Sleeps in slices, serving requests, refreshing the snapshot and watching
// the stop and the limits; false when the run is to end, with the reason in
// *end.
bool LoopRunner::waitOrEnd(qint64 us, const std::atomic<bool> &stop, const RunLimits &limits,
                           const RunPacing &pacing, const RunOutput &out, orvex::StopReason *end)
{
    const qint64 until = clock_.nowUs() + us;
    for (qint64 now = clock_.nowUs(); now < until; now = clock_.nowUs()) {
        if (stop.load()) {
            *end = orvex::StopReason::Asked;
            return false;
        }
        if (limitReached(limits, now, end))
            return false;
        submitQueued();
        handOutcomes(out);
        refreshIfDue(now, pacing, stop, out);
        if (heartbeat_)
            heartbeat_();
        clock_.sleepUs(qMin(BackoffSliceUs, until - now));
    }
    return true;
}

bool LoopRunner::recoverLine(const std::atomic<bool> &stop, const RunLimits &limits,
                             const RunPacing &pacing, const RunOutput &out, orvex::StopReason *end)
{
    const QString why = loop_.lineError();
    monitor_.lineLost();
    if (health_)
        health_->lineLost(QStringLiteral("line lost: %1").arg(why));
    QString message = QStringLiteral("the line %1 failed: %2; every station is offline")
                          .arg(recovery_.device, why);
    lineDownReason_ = why.isEmpty() ? QStringLiteral("the line failed") : why;
    // Told now, not when the line is back: by then nobody waits for them.
    requests_.withdrawWrites(QString::fromLatin1(LineDownText), api_, variables_);
    handOutcomes(out);
    for (;;) {
        const qint64 wait = backoffUs_;
        backoffUs_ = qMin(backoffUs_ * 2, recovery_.maxBackoffUs);
        if (recovery_.notice)
            recovery_.notice(
                false, QStringLiteral("%1; trying again in %2 s").arg(message, Seconds(wait)));
        handSnapshot(orvex::Snapshot::Trigger::Refresh, true, stop, out);
        lastSnapshotUs_ = clock_.nowUs();
        if (!waitOrEnd(wait, stop, limits, pacing, out, end))
            return false;
        QString error;
        if (recovery_.reopen(&error)) {
            lineDownReason_.clear();
            if (health_)
                health_->lineRestored();
            if (recovery_.notice)
                recovery_.notice(true,
                                 QStringLiteral("the line %1 is open again").arg(recovery_.device));
            return true;
        }
        message = QStringLiteral("cannot reopen the line %1: %2").arg(recovery_.device, error);
        lineDownReason_ = error;
    }
}
