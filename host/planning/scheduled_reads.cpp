/*
 * Feeds the driver one block at a time and turns finished exchanges into progress of a class's
 * round. beforeTurn declares the block the deadline schedule picks; afterExchange matches a result
 * to that block, passes on refusals and turnarounds, and tells the schedule once the driver is
 * done with it. When that ends a round, nextRound applies moved turnarounds, restretches the
 * periods if needed and hands over the next round. A class has the same index in classes_ and in
 * the schedule.
 */
#include "planning/scheduled_reads.h"

#include "loop/host_requests.h"
#include "modbus/frame_meaning.h"
#include "modbus/result_codes.h"
#include "planning/planned_blocks.h"
#include "planning/planner/wire_cost.h"

using namespace orvex::planner;

// Keeps references to api and info, which must outlive this object. warned_ starts from the plan,
// so an overload already known at the start is not announced again by restretch.
ScheduledReads::ScheduledReads(const DriverApi &api, const ComInfo &info, const ClassPlan &plan,
                               const QList<PlannedVariable> &variables, const PlanLimits &limits,
                               const CostModel &cost, qint64 startUs, Notice notice)
    : api_(api), info_(info), cost_(cost), notice_(std::move(notice)),
      utilisation_(plan.utilisation), stretch_(plan.stretch), warned_(plan.overCapacity())
{
    QList<ClassTiming> timings;
    for (const ScanClass &c : plan.classes) {
        ClassAtWork w;
        w.everyMs = c.everyMs;
        // For a class without a period stretchedMs is only an estimate of its round, so the
        // schedule is given 0 instead.
        w.runMs = c.everyMs > 0 ? c.stretchedMs : 0;
        for (int id : c.variables)
            w.variables.append(variables[id]);
        // Planned anew over the class's own list: the blocks in the class plan index the full
        // variable list and would name the wrong entries here.
        w.recovery = std::make_unique<PlanRecovery>(w.variables, limits, cost);
        for (const QString &problem : w.recovery->plan().problems)
            notice_(problem);
        w.round = w.recovery->nextScan();
        timings.append(
            ClassTiming{qint64(w.runMs * double(MicrosecondsPerMs)), wireTimes(w.round)});
        if (c.everyMs == 0)
            carried_ = CarriedShare(true);
        classes_.push_back(std::move(w));
    }
    schedule_ = std::make_unique<DeadlineSchedule>(timings, startUs);
}

// One time per block in the same order, because a pick's block number indexes both this list and
// the round.
QList<qint64> ScheduledReads::wireTimes(const QList<Block> &blocks) const
{
    QList<qint64> us;
    for (const Block &b : blocks)
        us.append(qint64(TicksToUs(ExchangeTicks(cost_, b.station, b.area, b.count), cost_.baud)));
    return us;
}

void ScheduledReads::beforeTurn(qint64 nowUs)
{
    if (atDriver_.valid())
        return; // read, or retried, until the driver concludes it
    const BlockPick pick = schedule_->next(nowUs);
    if (!pick.valid()) {
        // The empty list is declared once per idle spell, not at every turn; declaring a block
        // resets the flag.
        if (!listEmpty_)
            api_.ReCreatReadVarList({}); // the driver idles; writes still go at once
        listEmpty_ = true;
        return;
    }
    const ClassAtWork &c = classes_[size_t(pick.cls)];
    const Block &block = c.round[pick.block];
    DeclareBlocks(api_, info_, {block}, c.variables);
    atDriver_ = pick;
    atDriverKey_ = RequestKey(block);
    listEmpty_ = false;
}

void ScheduledReads::observe(ClassAtWork &c, const Block &block, const ExchangeRecord &r)
{
    if (r.skipped || r.received <= 0 || !r.reply)
        return;
    const int code = ExceptionCode(r.reply->constData(), r.received);
    if (code < 0) {
        // Only good replies feed the turnaround mean.
        if (r.kind == ReplyKind::Good)
            turnaround_.measure(r, cost_);
        return;
    }
    // The driver retries the block until it gives it up; one refusal is news.
    if (c.refused.contains(atDriverKey_))
        return;
    // Cleared when the class's next round starts, so a block refused again in a later round
    // reaches the recovery again.
    c.refused.insert(atDriverKey_);
    const RefusalOutcome outcome = c.recovery->refused(block, code);
    if (!outcome.message.isEmpty())
        notice_(outcome.message);
}

// Returns 1 when this exchange ended a round of the first class, otherwise 0.
int ScheduledReads::afterExchange(const ExchangeRecord &r, qint64 nowUs)
{
    if (!atDriver_.valid() || r.frame.direction != orvex::ReadDirection ||
        r.frame.hostKey == HostRequests::ReadOnceKey || RequestKey(r.frame) != atDriverKey_)
        return 0; // a write or a one-shot read went first
    ClassAtWork &c = classes_[size_t(atDriver_.cls)];
    // Comes before the retry test, so a refusal reaches the recovery at its first reply even while
    // the driver goes on retrying.
    observe(c, c.round[atDriver_.block], r);
    if (ClassifyResult(r.resultCode).kind == ResultClass::Retry)
        return 0;
    const BlockPick done = atDriver_;
    // Frees beforeTurn to declare another block, and must precede nextRound, which replaces the
    // round this pick indexes.
    atDriver_ = BlockPick();
    if (!schedule_->concluded(done, nowUs))
        return 0;
    nextRound(done.cls);
    return done.cls == 0 ? 1 : 0;
}

void ScheduledReads::nextRound(int cls)
{
    // takeMoved marks the means as handed over, so they go to the cost model and every class at
    // once; a station may have variables in several classes.
    const QHash<int, qint64> moved = turnaround_.takeMoved(cost_);
    for (auto m = moved.constBegin(); m != moved.constEnd(); ++m) {
        cost_.measuredTurnaroundUs.insert(m.key(), m.value());
        for (ClassAtWork &each : classes_)
            each.recovery->measuredTurnaround(m.key(), m.value());
    }
    ClassAtWork &c = classes_[size_t(cls)];
    // The replan stands first so that it runs even when moved alone would call for a restretch.
    // Other classes replan at the end of their own rounds.
    if (c.recovery->replanIfTurnaroundMoved() || !moved.isEmpty())
        restretch();
    // A round of bad variables alone comes within their interval; one of
    // none would never be due.
    c.round = c.recovery->nextScan();
    for (int i = 0; c.round.isEmpty() && i < PlanRecovery::BadReadInterval; ++i)
        c.round = c.recovery->nextScan();
    c.refused.clear();
    schedule_->setRound(cls, wireTimes(c.round));
}

// The load at the turnarounds measured so far, and every period stretched by
// the one factor that keeps it within what the line carries.
void ScheduledReads::restretch()
{
    double load = 0;
    for (const ClassAtWork &c : classes_) {
        if (c.everyMs > 0)
            load += PriceBlocks(c.recovery->plan().blocks, cost_).wireTimeUs /
                    (double(c.everyMs) * double(MicrosecondsPerMs));
    }
    utilisation_ = load;
    // Computed afresh from the configured periods, so stretches never compound: with 0.8 carried,
    // a load of 1.2 runs a 100 ms class at 150 ms, and a later load of 0.6 brings it back to 100
    // ms.
    stretch_ = load > carried_ ? load / carried_ : 1.0;
    for (int i = 0; i < int(classes_.size()); ++i) {
        ClassAtWork &c = classes_[size_t(i)];
        if (c.everyMs == 0)
            continue;
        c.runMs = double(c.everyMs) * stretch_;
        schedule_->setPeriod(i, qint64(c.runMs * double(MicrosecondsPerMs)));
    }
    // Given at most once in this object's life, even if the load eases and rises again.
    if (stretch_ > 1 && !warned_) {
        warned_ = true;
        notice_(QStringLiteral("warning: at the turnarounds measured the scan classes need "
                               "%1 % of the line; every period is stretched by %2")
                    .arg(load * 100.0, 0, 'f', 1)
                    .arg(stretch_, 0, 'f', 2));
    }
}

// The utilisation reported is the load at the configured periods, so it can exceed 1 while the
// line itself runs stretched.
void ScheduledReads::describe(orvex::Snapshot *s) const
{
    s->classes.clear();
    for (int i = 0; i < int(classes_.size()); ++i) {
        const ClassProgress &p = schedule_->progress(i);
        orvex::ScanClassState state;
        state.everyMs = classes_[size_t(i)].everyMs;
        state.runMs = classes_[size_t(i)].runMs;
        state.achievedMs = double(p.lastAchievedUs) / double(MicrosecondsPerMs);
        state.rounds = quint64(p.rounds);
        state.late = quint64(p.late);
        s->classes.append(state);
    }
    s->lineUtilisation = utilisation_;
    s->stretch = stretch_;
}
