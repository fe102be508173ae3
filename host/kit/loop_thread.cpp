#include "kit/loop_thread.h"

#include "loop/line_settings.h"
#include "loop/reopening_transport.h"
#include "loop/station_health.h"
#include "planning/planned_reads.h"
#include "planning/scheduled_reads.h"

#include <future>

namespace orvex {
namespace kit {

namespace {

DemotionSettings DemotionSettingsOf(const StationPolicy &p)
{
    DemotionSettings d;
    d.enabled = p.demote;
    d.demoteAfter = p.demoteAfter;
    d.demoteForUs = qint64(p.demoteForMs) * MicrosecondsPerMs;
    d.demoteMaxUs = qint64(p.demoteMaxMs) * MicrosecondsPerMs;
    return d;
}

// The wire planner's reads at work: the plain scan round and round, or the
// scan classes by deadline.
struct WireReads {
    std::unique_ptr<PlannedReads> planned;
    std::unique_ptr<ScheduledReads> scheduled;
    bool any() const { return planned || scheduled; }
};

// The wire planner's reads, hooked into the runner (and the hooks of the
// reads they replace taken out), with the blocks of the first scan
// declared; none with the driver's merge. first: the plain scan's plan when
// made already.
WireReads PlanReads(DriverSession &driver, const std::optional<PlanChoice> &c,
                    const std::optional<planner::ClassPlan> &classes,
                    const std::optional<planner::Plan> &first,
                    const std::function<void(const QString &)> &notice, LoopRunner &runner,
                    const Clock &clock, int *declared)
{
    WireReads reads;
    runner.setSchedule(nullptr);
    runner.setExchangeObserver(nullptr);
    runner.setScanBoundary(nullptr);
    if (!c)
        return reads;
    if (!classes) {
        reads.planned = std::make_unique<PlannedReads>(driver.api(), driver.info(), c->variables,
                                                       c->limits, c->cost, notice, first);
        reads.planned->attach(runner);
        *declared = reads.planned->start();
        return reads;
    }
    // Said at once and in the next snapshot: a stretched period is never silent.
    const auto say = [notice, &runner](const QString &text) {
        notice(text);
        runner.addNotice(text);
    };
    if (classes->overCapacity())
        say(planner::OverCapacityWarning(*classes));
    reads.scheduled =
        std::make_unique<ScheduledReads>(driver.api(), driver.info(), *classes, c->variables,
                                         c->limits, c->cost, clock.nowUs(), say);
    runner.setSchedule(reads.scheduled.get());
    *declared = 0;
    return reads;
}

LineRecovery RecoveryOf(const LineSettings &line, ReopeningTransport &transport,
                        const LoopOutputs &outputs)
{
    LineRecovery recovery;
    recovery.device = LineName(line);
    recovery.reopen = [&transport](QString *why) { return transport.open(why); };
    recovery.notice = outputs.lineStatus;
    return recovery;
}

// What a scan boundary needs to put a replacement to work.
struct Replacing {
    DriverSession &driver;
    VariableSet &variables;
    PendingChanges &pending;
    const RunSetup &setup;
    const LoopOutputs &outputs;
    LoopRunner &runner;
    WireReads &reads;
    const Clock &clock;
    ReopeningTransport &transport;
    TransportLayers layers;
    LineSettings line; // as the last replacement left it
};

// The line closed and opened with new settings; if that fails, the next
// exchange finds the line down and the recovery goes on trying them.
void Reopen(Replacing &r, const LineSettings &line)
{
    r.line = line;
    r.layers.maps = r.variables.maps;
    r.transport.reconfigure(line, r.layers);
    QString why;
    const bool open = r.transport.open(&why);
    r.outputs.lineStatus(
        open, open ? QStringLiteral("the line %1 is open with its new settings").arg(LineName(line))
                   : QStringLiteral("the line %1 cannot be opened with its new "
                                    "settings: %2")
                         .arg(LineName(line), why));
    if (r.setup.reopenLine)
        r.runner.setLineRecovery(RecoveryOf(line, r.transport, r.outputs));
}

// On the loop thread at a scan boundary: the blocks declared for what was
// taken, or LoopRunner::NoNewList when nothing waited.
int TakePending(Replacing &r)
{
    std::optional<Replacement> next;
    std::optional<LineSettings> nextLine;
    if (!r.pending.take(&next, &nextLine))
        return LoopRunner::NoNewList;
    VariableSet &set = r.variables;
    const bool newMaps = next && !(set.maps.allNative() && next->maps.allNative());
    if (!next) // the same variables, planned again for the new line
        next = Replacement{set.variables, set.maps, set.stationRules, set.multiStation, QString()};
    const QList<Variable> before = set.variables;
    {
        QMutexLocker hold(&set.lock);
        set.variables = next->variables;
        set.maps = next->maps;
        set.stationRules = next->rules;
        set.multiStation = next->multiStation;
        r.driver.info().multiStation = set.multiStation ? 1 : 0;
        ++set.generation;
    }
    if (nextLine || newMaps)
        Reopen(r, nextLine ? *nextLine : r.line);
    r.runner.variablesReplaced(before, set.multiStation, set.generation);
    int declared = 0;
    std::optional<PlanChoice> choice;
    std::optional<planner::ClassPlan> classes;
    if (r.setup.replan)
        choice = r.setup.replan(r.line);
    if (choice && r.setup.classesFor)
        classes = r.setup.classesFor(*choice, r.line);
    r.reads = PlanReads(r.driver, choice, classes, std::nullopt, r.outputs.notice, r.runner,
                        r.clock, &declared);
    if (!r.reads.any()) {
        set.redeclare(r.driver);
        declared = set.declaredBlocks;
    }
    // The wire plan is priced from the choice alone; the driver's merge is
    // not known here (a dry run would disturb the running list).
    QJsonObject plan;
    if (choice && choice->wire && r.reads.any() && r.setup.planJson)
        plan = r.setup.planJson(*choice, r.line);
    if (!next->source.isEmpty() && r.outputs.replaced)
        r.outputs.replaced(QStringLiteral("%1: %2 variables from the scan after scan %3")
                               .arg(next->source)
                               .arg(set.variables.size())
                               .arg(r.runner.scans()),
                           plan);
    return declared;
}

} // namespace

LoopThread::~LoopThread()
{
    stop();
    if (worker_)
        worker_->wait();
}

bool LoopThread::start(DriverSession &driver, VariableSet &variables, RequestQueue &queue,
                       PendingChanges &pending, RunSetup setup, LoopOutputs outputs, QString *error,
                       Remedy *remedy)
{
    if (stopAsked_.load()) {
        *error = QStringLiteral("stopped before the start");
        return false;
    }
    auto opened = std::make_shared<std::promise<Opening>>();
    std::future<Opening> result = opened->get_future();
    running_ = true;
    worker_.reset(QThread::create([this, &driver, &variables, &queue, &pending, opened,
                                   setup = std::move(setup), outputs = std::move(outputs)] {
        bool told = false;
        const auto tell = [&](const Opening &opening) {
            told = true;
            opened->set_value(opening);
        };
        const Opening failed = run(driver, variables, queue, pending, setup, outputs, tell);
        if (!told)
            opened->set_value(failed);
    }));
    worker_->start();
    const Opening opening = result.get();
    if (!opening.error.isEmpty()) {
        *error = opening.error;
        *remedy = opening.remedy;
        worker_->wait();
        running_ = false;
        return false;
    }
    return true;
}

// The line is opened here, on the loop thread: the opening's failure comes
// back when it cannot be (and the run never starts).
LoopThread::Opening LoopThread::run(DriverSession &driver, VariableSet &variables,
                                    RequestQueue &queue, PendingChanges &pending,
                                    const RunSetup &setup, const LoopOutputs &outputs,
                                    const std::function<void(const Opening &)> &opened)
{
    Opening failed;
    SteadyClock clock;
    TransportLayers layers;
    layers.maps = variables.maps;
    layers.framing = driver.info().framing;
    // In single-station mode every request goes to the default station.
    for (const Variable &v : variables.variables) {
        if (IsBitArea(v.area) && v.polled)
            layers.bits.add(variables.multiStation ? v.station : driver.info().defaultStation,
                            v.area, v.index, v.units());
    }
    ReopeningTransport transport(setup.line, clock, layers);
    if (!transport.open(&failed.error, &failed.remedy)) {
        if (failed.error.isEmpty())
            failed.error = QStringLiteral("the line cannot be opened");
        return failed;
    }
    opened(Opening());
    ExchangeLoop exchange(driver.api(), transport, clock,
                          ExchangeSettingsOf(setup.line).idleSleepUs);
    StationHealthPolicy health(clock, DemotionSettingsOf(setup.stationPolicy));
    exchange.setGate(&health);
    exchange.setRetryRecord(&driver.info());
    LoopRunner runner(driver.api(), driver.info(), exchange, clock, variables.variables,
                      variables.multiStation, queue);
    int declared = variables.declaredBlocks;
    WireReads reads = PlanReads(driver, setup.wirePlan, setup.classes, setup.firstPlan,
                                outputs.notice, runner, clock, &declared);
    runner.setDeclaredBlocks(declared);
    runner.setHealth(&health);
    runner.setWithdrawnWrites(&driver.withdrawn());
    runner.setHeartbeat(setup.heartbeat);
    if (setup.reopenLine)
        runner.setLineRecovery(RecoveryOf(setup.line, transport, outputs));
    Replacing replacing{driver, variables, pending,   setup,  outputs,   runner,
                        reads,  clock,     transport, layers, setup.line};
    runner.setListReplacement([&replacing] { return TakePending(replacing); });
    RunOutput out = outputs.run;
    if (!setup.exchangeEvents && !out.exchangesWanted)
        out.exchange = nullptr;
    QString lineError;
    const StopReason reason = runner.run(stopAsked_, setup.limits, setup.pacing, out, &lineError);
    running_ = false;
    outputs.stopped(reason, lineError);
    return Opening();
}

} // namespace kit
} // namespace orvex
