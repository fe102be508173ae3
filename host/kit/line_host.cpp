// The line kit's host loop, a thin front over its parts: the driver
// session (liborvex.so and its settings), the variable set, the plan service
// and the loop thread. The driver is loaded and configured on the caller's
// thread, the line is driven on the kit's own, and what the loop hands over
// is posted back to the thread the LineHost lives in.
#include <orvex/line.h>

#include "kit/driver_session.h"
#include "kit/list_replacement.h"
#include "kit/loop_thread.h"
#include "kit/plan_service.h"
#include "kit/snapshot_mailbox.h"
#include "kit/variable_set.h"
#include "line/tuning/low_latency.h"

#include <QtCore/QJsonDocument>

#include <deque>
#include <mutex>

namespace orvex {

namespace {

// Values handed over and not yet taken by the receiving thread, beyond which
// the loop waits for it.
constexpr int MaxInFlight = 64;

// One kind of value the kit hands to the host: the callbacks registered
// for it and the signal that carries it.
template <typename T> struct Delivery {
    // Appended by the on...() functions and walked on the LineHost's thread without a lock, so
    // callbacks must be registered on that thread too.
    std::vector<std::function<void(const T &)>> callbacks;
    // A pointer to the member signal lets one deliver() serve several value types.
    void (LineHost::*signal)(const T &);
};

} // namespace

// Fills only the fields a serial line uses; the others keep the defaults of LineSettings.
LineSettings LineSettings::serial(const QString &device, int baud, char parity, int stopBits)
{
    LineSettings s;
    s.kind = Kind::Serial;
    s.device = device;
    s.baud = baud;
    s.parity = parity;
    s.stopBits = stopBits;
    return s;
}

LineSettings LineSettings::tcp(const QString &host, quint16 port)
{
    LineSettings s;
    s.kind = Kind::Tcp;
    s.host = host;
    s.port = port;
    return s;
}

// A line given this way must be in place before start(): replaceLine() refuses a descriptor while
// the loop runs.
LineSettings LineSettings::descriptorLine(int fd)
{
    LineSettings s;
    s.kind = Kind::Descriptor;
    s.descriptor = fd;
    return s;
}

// The same fields as a plain TCP line; the kind is overwritten last, since tcp() has already set
// it to Tcp.
LineSettings LineSettings::modbusTcp(const QString &host, quint16 port)
{
    LineSettings s = tcp(host, port);
    s.kind = Kind::ModbusTcp;
    return s;
}

// The order of the members matters. The plan service is constructed from the driver, the variables
// and the planner settings, so these come before it, and destruction runs from the bottom up.
class LineHost::Private {
public:
    explicit Private(LineHost *q) : q(q) { queue.setLimit(DefaultQueueLimit); }

    // The variables are read by every thread that makes requests while the
    // loop runs, so they are fixed from start() on.
    bool variablesFixed(QString *error) const;
    // The route while no loop runs: the parsed list goes straight into the variable set.
    bool adopt(const QString &source, const kit::VariableSet::Parse &parse, QString *error);
    // While the loop runs: a list for it to take at its next scan boundary.
    bool replace(const QString &source, const kit::RulesParse &parse, QString *error);
    // Gate of the plan queries: they need a loaded driver and are turned away while the loop runs.
    bool planReady() const { return driver.loaded() && !loop.running(); }
    kit::LoopOutputs outputs();
    // A USB adapter whose latency timer holds each reply back, said once at
    // the start as a notice (with the command that lowers it).
    void noticeLatencyTimer();
    // Queues a call to the LineHost's thread and counts it in inFlight until it starts there.
    void post(std::function<void()> deliver);
    // Hands a value of the loop to the host's thread: there, the callbacks
    // registered for its kind are called, then its signal is emitted.
    template <typename T> void deliver(const Delivery<T> &to, T value);
    // Into the queue, stamped on the loop's clock; 0 when it is full.
    quint64 queueUp(HostRequest *request, QString *refusal);

    LineHost *q;
    kit::DriverSession driver;
    kit::VariableSet variables;
    PlannerSettings plannerSettings;
    kit::PlanService plans{driver, variables, plannerSettings};
    RequestQueue queue;
    SteadyClock requestClock; // the loop's clock: a request's latency is measured from here
    // Changes made while the loop runs wait here, at most one list and one line, until the loop
    // takes them.
    kit::PendingChanges pending;
    // Filled by the setters and copied once by start(), so a setter called later does not reach
    // the running loop through it.
    kit::RunSetup run;
    bool lineGiven = false;
    Remedy remedy;           // of the last refused setup call
    QJsonObject runningPlan; // the loop's plan since its last replacement; host thread only
    std::atomic<bool> closing{false};
    // Raised in post() by the posting thread and lowered on the LineHost's thread, hence atomic.
    std::atomic<int> inFlight{0};
    Delivery<Snapshot> snapshots{{}, &LineHost::snapshotReady};
    SnapshotMailbox latest;
    Delivery<ExchangeEvent> exchanges{{}, &LineHost::exchanged};
    std::atomic<bool> exchangeEvents{false}; // read by the loop before each event it would build
    Delivery<RequestOutcome> outcomes{{}, &LineHost::requestFinished};
    Delivery<QString> notices{{}, &LineHost::notice};
    kit::LoopThread loop; // last: it stops and waits first, while all the rest still stands
};

// True means refused, the reverse of the setup calls, and only then is the error text written.
bool LineHost::Private::variablesFixed(QString *error) const
{
    if (loop.running())
        *error = QStringLiteral("the variables cannot change while the loop runs");
    return loop.running();
}

// The driver is checked first, so without one the caller reads that reason and not the one about
// the loop.
bool LineHost::Private::adopt(const QString &source, const kit::VariableSet::Parse &parse,
                              QString *error)
{
    remedy = Remedy();
    if (!driver.ready(error) || variablesFixed(error))
        return false;
    return variables.adopt(driver, plannerSettings, source, parse, error, &remedy);
}

// True means the list has been checked and offered, not that it is in use. The loop reports the
// change itself through the replaced output, which ends in variablesReplaced().
bool LineHost::Private::replace(const QString &source, const kit::RulesParse &parse, QString *error)
{
    remedy = Remedy();
    kit::Replacement list;
    // A list that fails here is never offered, so the loop goes on with the one it has.
    if (!kit::PrepareReplacement(driver, variables, plannerSettings, source, parse, &list, error,
                                 &remedy))
        return false;
    pending.offer(std::move(list));
    return true;
}

void LineHost::Private::post(std::function<void()> deliver)
{
    // Counted before the event is queued; otherwise the receiving thread could lower the count
    // before it was raised.
    ++inFlight;
    // With q as the context object, Qt discards events still queued when the LineHost is
    // destroyed, so the captured pointer is not used afterwards.
    QMetaObject::invokeMethod(
        q,
        [this, deliver = std::move(deliver)] {
            // Lowered before the callbacks run: the count covers values still waiting, not the one
            // being handled.
            --inFlight;
            deliver();
        },
        Qt::QueuedConnection);
}

// write() and readOnce() call this with the variables' lock held, so the list a request was
// prepared against cannot change before the request is in the queue.
quint64 LineHost::Private::queueUp(HostRequest *r, QString *refusal)
{
    // Id and time are set before the post, because the loop may take the request as soon as it is
    // queued.
    r->id = queue.nextId();
    r->postedUs = requestClock.nowUs();
    if (queue.tryPost(*r))
        return r->id;
    // The text must begin with QueueFullText, since isQueueFull() recognises it by that prefix.
    // With a limit of 8 it goes on ": 8 requests wait for the line already".
    if (refusal)
        *refusal = QStringLiteral("%1: %2 requests wait for the line already; try again when "
                                  "some are done")
                       .arg(QLatin1String(QueueFullText))
                       .arg(queue.limit());
    return 0;
}

// The Delivery is captured by reference and read later on another thread, so it must be a member
// of Private and never a temporary. The value itself moves into the closure, and each callback
// sees it by const reference.
template <typename T> void LineHost::Private::deliver(const Delivery<T> &to, T value)
{
    post([this, &to, value = std::move(value)] {
        for (const auto &cb : to.callbacks)
            cb(value);
        emit(q->*to.signal)(value);
    });
}

void LineHost::Private::noticeLatencyTimer()
{
    // Only a serial line that asks for low latency gets the notice; for other lines nothing is
    // looked up.
    if (run.line.kind != LineSettings::Kind::Serial || !run.line.lowLatency)
        return;
    // Where sysfs is mounted: SYSFS_PATH overrides /sys, as for the udev
    // tools (a container's bind mount, a test's tree).
    const QString sysfs = qEnvironmentVariableIsEmpty("SYSFS_PATH")
                              ? QStringLiteral("/sys")
                              : qEnvironmentVariable("SYSFS_PATH");
    if (const std::optional<QString> text = LatencyTimerNotice(run.line.device, sysfs))
        deliver(notices, *text);
}

// Builds the closures through which the loop reports. They capture this, which holds because the
// loop thread is stopped and waited for before the other members go.
kit::LoopOutputs LineHost::Private::outputs()
{
    kit::LoopOutputs o;
    o.run.snapshot = [this](Snapshot &&s) {
        // While one snapshot waits, newer ones take its place without a new event. If three are
        // finished while the host's thread is busy, one event is posted and it takes the third.
        if (!latest.put(std::move(s)))
            return; // the delivery posted for the one replaced takes this one
        post([this] {
            // Taken once into a local, so the callbacks and the signal all see the same snapshot
            // even if the loop puts a newer one meanwhile.
            const Snapshot taken = latest.take();
            for (const auto &cb : snapshots.callbacks)
                cb(taken);
            emit q->snapshotReady(taken);
        });
    };
    o.run.snapshotsReplaceable = true;
    o.run.exchange = [this](ExchangeEvent &&e) { deliver(exchanges, std::move(e)); };
    o.run.exchangesWanted = &exchangeEvents;
    o.run.request = [this](RequestOutcome &&r) { deliver(outcomes, std::move(r)); };
    // Once the LineHost is going away nothing will take what is handed over:
    // the loop must not wait for it then.
    o.run.busy = [this] { return !closing.load() && inFlight.load() > MaxInFlight; };
    o.notice = [this](const QString &text) { deliver(notices, text); };
    o.lineStatus = [this](bool open, const QString &message) {
        post([this, open, message] { emit q->lineStatus(open, message); });
    };
    o.stopped = [this](StopReason reason, const QString &message) {
        // Queued directly and not through post(), so the stop report is not counted in inFlight.
        QMetaObject::invokeMethod(
            q, [this, reason, message] { emit q->stopped(reason, message); }, Qt::QueuedConnection);
    };
    o.replaced = [this](const QString &message, const QJsonObject &plan) {
        post([this, message, plan] {
            // Stored before the signal, so a slot that calls runningPlanJson() already gets the
            // new plan.
            runningPlan = plan;
            emit q->variablesReplaced(message);
        });
    };
    return o;
}

// The value types are registered so that users of the signals can connect to them across threads
// with queued connections.
LineHost::LineHost(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    qRegisterMetaType<Snapshot>();
    qRegisterMetaType<ExchangeEvent>();
    qRegisterMetaType<RequestOutcome>();
}

LineHost::~LineHost()
{
    // Must come before stop(). This thread is now in the destructor and runs no more events, so
    // inFlight can no longer fall; a loop waiting with 65 values in flight would otherwise wait
    // forever.
    d->closing = true;
    stop();
    d.reset(); // the loop thread first: it stops and is waited for
}

bool LineHost::loadDriver(const DriverSettings &settings, QString *error)
{
    d->remedy = Remedy();
    if (!d->driver.load(settings, error, &d->remedy))
        return false;
    // Reached only after a successful load; a refused one leaves the maps as they were.
    d->variables.maps = d->driver.settingsMaps();
    return true;
}

// The specs are written out as a document and go through the same parser as a loaded one, so
// declared variables follow the same rules.
bool LineHost::declareVariables(const QList<VariableSpec> &variables, QString *error)
{
    const QByteArray document = kit::VariablesDocument(variables);
    return d->adopt(
        QStringLiteral("variables"),
        [&](const AddressConverter &convert, StationMaps *maps, QList<Variable> *parsed) {
            return ParseVariables(document, QStringLiteral("variables"),
                                  d->driver.settings().station, convert, maps, parsed, error);
        },
        error);
}

bool LineHost::loadVariablesFile(const QString &path, QString *error)
{
    return d->adopt(
        path,
        [&](const AddressConverter &convert, StationMaps *maps, QList<Variable> *parsed) {
            // The station rules are parsed straight into the variable set, which is possible
            // because adopt() refuses while the loop runs.
            return LoadVariablesFile(path, d->driver.settings().station, convert, maps, parsed,
                                     error, &d->loop.stopAsked(), &d->variables.stationRules);
        },
        error);
}

bool LineHost::loadVariablesDocument(const QByteArray &document, const QString &source,
                                     QString *error)
{
    return d->adopt(
        source,
        [&](const AddressConverter &convert, StationMaps *maps, QList<Variable> *parsed) {
            return ParseVariables(document, source, d->driver.settings().station, convert, maps,
                                  parsed, error, &d->loop.stopAsked(), &d->variables.stationRules);
        },
        error);
}

// With no loop running this is a plain load, in effect on return. With one running the list is
// only offered, and the loop takes it later.
bool LineHost::replaceVariablesFile(const QString &path, QString *error)
{
    if (!isRunning())
        return loadVariablesFile(path, error);
    return d->replace(
        path,
        [&](const AddressConverter &convert, StationMaps *maps, QList<Variable> *parsed,
            StationRules *rules) {
            // The rules go into the replacement's own copy, unlike in loadVariablesFile(), because
            // the running loop still works with those in d->variables.
            return LoadVariablesFile(path, d->driver.settings().station, convert, maps, parsed,
                                     error, &d->loop.stopAsked(), rules);
        },
        error);
}

bool LineHost::replaceVariablesDocument(const QByteArray &document, const QString &source,
                                        QString *error)
{
    if (!isRunning())
        return loadVariablesDocument(document, source, error);
    return d->replace(
        source,
        [&](const AddressConverter &convert, StationMaps *maps, QList<Variable> *parsed,
            StationRules *rules) {
            return ParseVariables(document, source, d->driver.settings().station, convert, maps,
                                  parsed, error, &d->loop.stopAsked(), rules);
        },
        error);
}

// Before the loop runs this is the same as openLine(). Afterwards the new line is offered to the
// loop, and d->run.line keeps the one given earlier.
bool LineHost::replaceLine(const LineSettings &settings, QString *error)
{
    if (!isRunning())
        return openLine(settings, error);
    // The tick is part of the pacing that start() copied, and an offer carries only the line
    // settings.
    if (settings.kind == LineSettings::Kind::Descriptor || settings.tick) {
        *error = QStringLiteral("a descriptor line or one with a tick cannot be replaced while the "
                                "loop runs");
        return false;
    }
    d->pending.offer(settings);
    return true;
}

QList<VariableSpec> LineHost::variables() const
{
    return d->variables.declarations();
}

// Locked because a replacement list brings its own value for this while the loop runs.
bool LineHost::multiStation() const
{
    QMutexLocker hold(&d->variables.lock);
    return d->variables.multiStation;
}

// Empty until the first replacement has been reported. Call it on the LineHost's thread, where the
// plan is written.
QJsonObject LineHost::runningPlanJson() const
{
    return d->runningPlan;
}

QString LineHost::stationName(int station) const
{
    QMutexLocker hold(&d->variables.lock);
    return StationNameOf(d->variables.stationRules, station);
}

// The device is left empty because the question is about a baud rate, not a particular port.
QStringList LineHost::plan(int baud)
{
    return plan(LineSettings::serial(QString(), baud));
}

// An empty list can also mean that no driver is loaded or that the loop is running.
QStringList LineHost::plan(const LineSettings &line)
{
    return d->planReady() ? d->plans.driverPlanText(line) : QStringList();
}

QJsonObject LineHost::driverPlanJson(int baud)
{
    return driverPlanJson(LineSettings::serial(QString(), baud));
}

QJsonObject LineHost::driverPlanJson(const LineSettings &line)
{
    return d->planReady() ? d->plans.driverPlanJson(line) : QJsonObject();
}

// adopt(), replace() and start() read these settings as they stand at the call, so a later change
// does not redo what an earlier call decided.
void LineHost::setPlanner(const PlannerSettings &settings)
{
    d->plannerSettings = settings;
}

QStringList LineHost::comparePlans(const LineSettings &line)
{
    return d->planReady() ? d->plans.comparison(line) : QStringList();
}

QJsonObject LineHost::capacityJson(const LineSettings &line)
{
    return d->planReady() ? d->plans.capacityJson(line) : QJsonObject();
}

QByteArray LineHost::planJson(const LineSettings &line)
{
    // Not ready gives an empty byte array, which is not the same as the "{}" of an empty plan.
    if (!d->planReady())
        return {};
    return QJsonDocument(d->plans.chosenPlanJson(line)).toJson(QJsonDocument::Compact);
}

// Only records the line for start(); nothing is opened here. A second call before the start
// replaces the first.
bool LineHost::openLine(const LineSettings &settings, QString *error)
{
    d->remedy = Remedy();
    if (isRunning()) {
        *error = QStringLiteral("the loop is running");
        return false;
    }
    d->run.line = settings;
    d->lineGiven = true;
    d->run.pacing.tick = settings.tick;
    // Widened before the product: 3,000,000 ms is 3,000,000,000 µs, more than a 32-bit int holds.
    d->run.pacing.tickIntervalUs = qint64(settings.tickMs) * MicrosecondsPerMs;
    return true;
}

// Negative values count as 0, so -5 gives 0 and 250 gives 250,000 µs.
void LineHost::setSnapshotInterval(int ms)
{
    d->run.pacing.snapshotIntervalUs = qint64(qMax(0, ms)) * MicrosecondsPerMs;
}
void LineHost::setPollDelay(int ms)
{
    d->run.pacing.pollDelayUs = qint64(qMax(0, ms)) * MicrosecondsPerMs;
}
void LineHost::setScanLimit(qint64 scans)
{
    d->run.limits.scans = qMax<qint64>(0, scans);
}
void LineHost::setDurationLimit(double seconds)
{
    d->run.limits.durationS = qMax(0.0, seconds);
}
void LineHost::setStopWhenRequestsDone(bool on)
{
    d->run.limits.stopWhenRequestsDone = on;
}
void LineHost::setExchangeEvents(bool on)
{
    d->run.exchangeEvents = on;
    // The copy in run is fixed at start(), while this flag also reaches a loop already running.
    // Relaxed order is enough, as no other data is published with it.
    d->exchangeEvents.store(on, std::memory_order_relaxed);
}
void LineHost::setStationPolicy(const StationPolicy &policy)
{
    d->run.stationPolicy = policy;
}
void LineHost::setReopenLine(bool on)
{
    d->run.reopenLine = on;
}

void LineHost::setLoopHeartbeat(std::function<void()> beat)
{
    d->run.heartbeat = std::move(beat);
}

// The checks run from the driver to the line to the plan, and the first to fail gives the error.
// Nothing is started until all have passed.
bool LineHost::start(QString *error)
{
    d->remedy = Remedy();
    if (!d->driver.ready(error))
        return false;
    if (!d->lineGiven) {
        *error = QStringLiteral("no line; call openLine() first");
        return false;
    }
    // Asks whether the loop was started, not whether it runs now as openLine() does.
    if (d->loop.started()) {
        *error = QStringLiteral("the loop has been started already");
        return false;
    }
    *error = d->plans.periodWithoutWirePlan();
    // The plan service answers with a text, and an empty one means no objection. The assignment
    // also clears whatever the caller's string held.
    if (!error->isEmpty())
        return false;
    // A copy, because it is completed below and moved into the loop thread, while run.line is
    // still read afterwards for the latency notice.
    kit::RunSetup setup = d->run;
    if (d->plannerSettings.kind == PlannerSettings::Kind::Wire) {
        setup.wirePlan = d->plans.choice(setup.line);
        const planner::ClassPlan classes = d->plans.classPlan(*setup.wirePlan, setup.line);
        // The loop gets either a class schedule or, when all classes run freely, one plan built
        // for the number of variables in the wire plan.
        if (!classes.freeRunningOnly())
            setup.classes = classes;
        else
            setup.firstPlan =
                planner::FreeRunningPlan(classes, int(setup.wirePlan->variables.size()));
        // This and the two closures below let the loop plan again after a change. They reach
        // d->plans through the LineHost, which outlives the loop thread.
        setup.replan = [this](const LineSettings &line) { return d->plans.choice(line); };
        setup.planJson = [this](const PlanChoice &choice, const LineSettings &line) {
            return d->plans.wirePlanJson(choice, line);
        };
        setup.classesFor = [this](const PlanChoice &choice, const LineSettings &line) {
            std::optional<planner::ClassPlan> classes = d->plans.classPlan(choice, line);
            // No value stands for free running only, matching the branch above that leaves
            // setup.classes unset.
            if (classes->freeRunningOnly())
                classes.reset();
            return classes;
        };
    }
    if (!d->loop.start(d->driver, d->variables, d->queue, d->pending, std::move(setup),
                       d->outputs(), error, &d->remedy))
        return false;
    // Only after a successful start. The notice is queued, so callbacks see it once this thread is
    // back in its event loop.
    d->noticeLatencyTimer();
    return true;
}

void LineHost::stop()
{
    d->loop.stop();
}

// loadDriver(), openLine(), start() and the calls that load or replace variables clear it first,
// so it does not carry over from one of them to the next.
Remedy LineHost::remedy() const
{
    return d->remedy;
}

quint64 LineHost::snapshotsReplaced() const
{
    return d->latest.replaced();
}

bool LineHost::isRunning() const
{
    return d->loop.running();
}

quint64 LineHost::write(const QString &name, const QString &valueText)
{
    return write(name, valueText, nullptr);
}

// Returns the request's id, or 0 when the value was refused or the queue is full. In both refusals
// nothing is queued, and the reason goes to refusal if the caller gave one.
quint64 LineHost::write(const QString &name, const QString &valueText, QString *refusal)
{
    HostRequest r;
    QString why;
    // Held until queueUp() is done, so the generation noted next and the list searched by
    // PrepareWrite() belong together.
    QMutexLocker hold(&d->variables.lock);
    r.generation = d->variables.generation;
    if (!PrepareWrite(name, valueText, d->variables.variables, &r, &why)) {
        if (refusal)
            *refusal = why;
        return 0;
    }
    return d->queueUp(&r, refusal);
}

// Runs the check of write() on a request that is then thrown away. Passing it says nothing about
// room in the queue.
bool LineHost::checkWrite(const QString &name, const QString &valueText, QString *why) const
{
    HostRequest r;
    QMutexLocker hold(&d->variables.lock);
    return PrepareWrite(name, valueText, d->variables.variables, &r, why);
}

bool LineHost::readOnly(const QString &name) const
{
    const QList<Variable> &variables = d->variables.variables;
    const int i = FindVariable(variables, name);
    // An unknown name gives false, so false alone does not show that a variable can be written.
    // Input bits are read-only even when declared writable.
    return i >= 0 && (!variables[i].writable || variables[i].area == orvex::InputBitArea);
}

quint64 LineHost::readOnce(const QString &name)
{
    return readOnce(name, nullptr);
}

// Same pattern as write(): one lock covers the generation, the lookup and the queueing, and 0
// means that nothing was queued.
quint64 LineHost::readOnce(const QString &name, QString *refusal)
{
    HostRequest r;
    QString why;
    QMutexLocker hold(&d->variables.lock);
    r.generation = d->variables.generation;
    if (!PrepareReadOnce(name, d->variables.variables, &r, &why)) {
        if (refusal)
            *refusal = why;
        return 0;
    }
    return d->queueUp(&r, refusal);
}

// A negative limit is taken as 0.
void LineHost::setQueueLimit(int requests)
{
    d->queue.setLimit(qMax(0, requests));
}

// Works only on the text as queueUp() wrote it; a caller that puts words in front of it loses the
// match.
bool LineHost::isQueueFull(const QString &refusal)
{
    return refusal.startsWith(QLatin1String(QueueFullText));
}

void LineHost::onSnapshot(std::function<void(const Snapshot &)> callback)
{
    d->snapshots.callbacks.push_back(std::move(callback));
}
void LineHost::onExchange(std::function<void(const ExchangeEvent &)> callback)
{
    d->exchanges.callbacks.push_back(std::move(callback));
}
void LineHost::onRequestFinished(std::function<void(const RequestOutcome &)> callback)
{
    d->outcomes.callbacks.push_back(std::move(callback));
}
void LineHost::onNotice(std::function<void(const QString &)> callback)
{
    d->notices.callbacks.push_back(std::move(callback));
}

} // namespace orvex
