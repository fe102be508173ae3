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
                       RunSetup setup, LoopOutputs outputs, QString *error)
{
    if (stopAsked_.load()) {
        *error = QStringLiteral("stopped before the start");
        return false;
    }
    auto opened = std::make_shared<std::promise<QString>>();
    std::future<QString> result = opened->get_future();
    running_ = true;
    worker_.reset(QThread::create([this, &driver, &variables, &queue, opened,
                                   setup = std::move(setup), outputs = std::move(outputs)] {
        bool told = false;
        const auto tell = [&](const QString &why) {
            told = true;
            opened->set_value(why);
        };
        const QString lineError = run(driver, variables, queue, setup, outputs, tell);
        if (!told)
            opened->set_value(lineError);
    }));
    worker_->start();
    *error = result.get();
    if (!error->isEmpty()) {
        worker_->wait();
        running_ = false;
        return false;
    }
    return true;
}

// The line is opened here, on the loop thread. Returns the reason when it
// cannot be opened (and the run never starts).
QString LoopThread::run(DriverSession &driver, const VariableSet &variables, RequestQueue &queue,
                        const RunSetup &setup, const LoopOutputs &outputs,
                        const std::function<void(const QString &)> &opened)
{
    QString error;
    SteadyClock clock;
    TransportLayers layers;
    layers.maps = variables.maps;
    layers.framing = driver.info().framing;
    ReopeningTransport transport(setup.line, clock, layers);
    if (!transport.open(&error))
        return error.isEmpty() ? QStringLiteral("the line cannot be opened") : error;
    opened(QString());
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
    return QString();
}

} // namespace kit
} // namespace orvex
