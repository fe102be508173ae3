#include "kit/loop_thread.h"

#include "loop/line_settings.h"
#include "loop/reopening_transport.h"
#include "loop/station_health.h"
#include "planning/planned_reads.h"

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

} // namespace

LoopThread::~LoopThread()
{
    stop();
    if (worker_)
        worker_->wait();
}

bool LoopThread::start(DriverSession &driver, const VariableSet &variables, RequestQueue &queue,
                       RunSetup setup, LoopOutputs outputs, QString *error, Remedy *remedy)
{
    if (stopAsked_.load()) {
        *error = QStringLiteral("stopped before the start");
        return false;
    }
    auto opened = std::make_shared<std::promise<Opening>>();
    std::future<Opening> result = opened->get_future();
    running_ = true;
    worker_.reset(QThread::create([this, &driver, &variables, &queue, opened,
                                   setup = std::move(setup), outputs = std::move(outputs)] {
        bool told = false;
        const auto tell = [&](const Opening &opening) {
            told = true;
            opened->set_value(opening);
        };
        const Opening failed = run(driver, variables, queue, setup, outputs, tell);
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
LoopThread::Opening LoopThread::run(DriverSession &driver, const VariableSet &variables,
                                    RequestQueue &queue, const RunSetup &setup,
                                    const LoopOutputs &outputs,
                                    const std::function<void(const Opening &)> &opened)
{
    Opening failed;
    SteadyClock clock;
    TransportLayers layers;
    layers.maps = variables.maps;
    layers.framing = driver.info().framing;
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
    LoopRunner runner(driver.api(), driver.info(), exchange, clock, variables.variables,
                      variables.multiStation, queue);
    std::unique_ptr<PlannedReads> planned;
    if (setup.wirePlan) {
        const PlanChoice &c = *setup.wirePlan;
        planned = std::make_unique<PlannedReads>(driver.api(), driver.info(), c.variables, c.limits,
                                                 c.cost, outputs.notice);
        planned->attach(runner);
        runner.setDeclaredBlocks(planned->start());
    } else {
        runner.setDeclaredBlocks(variables.declaredBlocks);
    }
    runner.setHealth(&health);
    if (setup.reopenLine) {
        LineRecovery recovery;
        recovery.device = LineName(setup.line);
        recovery.reopen = [&transport](QString *why) { return transport.open(why); };
        recovery.notice = outputs.lineStatus;
        runner.setLineRecovery(recovery);
    }
    RunOutput out = outputs.run;
    if (!setup.exchangeEvents)
        out.exchange = nullptr;
    QString lineError;
    const StopReason reason = runner.run(stopAsked_, setup.limits, setup.pacing, out, &lineError);
    running_ = false;
    outputs.stopped(reason, lineError);
    return Opening();
}

} // namespace kit
} // namespace orvex
