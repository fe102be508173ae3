#include "planning/planned_reads.h"

#include "loop/loop_runner.h"
#include "modbus/frame_meaning.h"
#include "planning/planned_blocks.h"

using namespace orvex::planner;

PlannedReads::PlannedReads(const DriverApi &api, const ComInfo &info,
                           QList<PlannedVariable> variables, PlanLimits limits, CostModel cost,
                           Notice notice, std::optional<Plan> first)
    : api_(api), info_(info), variables_(variables),
      recovery_(std::move(variables), std::move(limits), std::move(cost), std::move(first)),
      notice_(std::move(notice))
{
}

int PlannedReads::start()
{
    for (const QString &problem : recovery_.plan().problems)
        say(problem);
    return declare(recovery_.nextScan());
}

void PlannedReads::say(const QString &text)
{
    if (notice_)
        notice_(text);
    if (runner_)
        runner_->addNotice(text);
}

void PlannedReads::attach(LoopRunner &runner)
{
    runner.setExchangeObserver([this](const ExchangeRecord &r) { observe(r); });
    runner_ = &runner;
    runner.setScanBoundary([this] { return atScanBoundary(); });
}

int PlannedReads::declare(const QList<Block> &blocks)
{
    declared_ = blocks;
    byKey_.clear();
    refusedKeys_.clear();
    for (int i = 0; i < int(blocks.size()); ++i)
        byKey_.insert(RequestKey(blocks[i]), i);
    return DeclareBlocks(api_, info_, blocks, variables_);
}

void PlannedReads::observe(const ExchangeRecord &r)
{
    if (r.frame.direction != orvex::ReadDirection || r.skipped || r.received <= 0 || !r.reply)
        return;
    const auto block = byKey_.constFind(RequestKey(r.frame));
    if (block == byKey_.constEnd())
        return; // a one-shot read, or a block of a list declared before
    // The driver judges replies by length only; an exception reply is known
    // here by its bytes.
    const int code = ExceptionCode(r.reply->constData(), r.received);
    if (code < 0) {
        if (r.kind == ReplyKind::Good)
            turnaround_.measure(r, recovery_.cost());
        return;
    }
    // The driver retries the block until it gives it up; one refusal is news.
    if (refusedKeys_.contains(block.key()))
        return;
    refusedKeys_.insert(block.key());
    const RefusalOutcome outcome = recovery_.refused(declared_[block.value()], code);
    if (!outcome.message.isEmpty())
        say(outcome.message);
}

int PlannedReads::atScanBoundary()
{
    turnaround_.report(&recovery_);
    recovery_.replanIfTurnaroundMoved();
    const QList<Block> next = recovery_.nextScan();
    if (next == declared_)
        return LoopRunner::NoNewList;
    return declare(next);
}
