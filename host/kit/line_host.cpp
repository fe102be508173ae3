// The line kit's host loop: the driver loaded and configured on the caller's
// thread, the line opened and driven on a thread of the kit's own, and what
// the loop hands over posted back to the thread the LineHost lives in.
#include <orvex/line.h>

#include "loop/driver_api.h"
#include "loop/line_settings.h"
#include "loop/loop_runner.h"
#include "loop/map_blocks.h"
#include "loop/plan.h"
#include "loop/planning/plan_comparison.h"
#include "loop/planning/planned_blocks.h"
#include "loop/planning/planned_reads.h"
#include "loop/planning/station_limits.h"
#include "loop/reopening_transport.h"
#include "loop/station_health.h"
#include "model/variables_file.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <future>
#include <mutex>

namespace orvex {

namespace {

constexpr qint32 NotificationTag = 0x4F52; // tells the kit's notifications from stray ones
constexpr qint32 OriginMark = 0;
// Values handed over and not yet taken by the receiving thread, beyond which
// the loop waits for it.
constexpr int MaxInFlight = 64;

QJsonObject SpecJson(const VariableSpec &v)
{
    QJsonObject o;
    o[QLatin1String("name")] = v.name;
    o[QLatin1String("area")] = v.area;
    o[QLatin1String("address")] = v.address;
    o[QLatin1String("count")] = v.count;
    if (v.station >= 0)
        o[QLatin1String("station")] = v.station;
    if (!v.type.isEmpty())
        o[QLatin1String("type")] = v.type;
    if (!v.wordOrder.isEmpty())
        o[QLatin1String("word_order")] = v.wordOrder;
    return o;
}

VariableSpec SpecOf(const Variable &v)
{
    VariableSpec s;
    s.name = v.name;
    s.area = v.area;
    s.address = v.addressText;
    s.count = v.count;
    s.station = v.station;
    s.type = DisplayTypeName(v.type);
    s.wordOrder =
        v.order == WordOrder::LowFirst ? QStringLiteral("low-first") : QStringLiteral("high-first");
    return s;
}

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

LineSettings LineSettings::descriptorLine(int fd)
{
    LineSettings s;
    s.kind = Kind::Descriptor;
    s.descriptor = fd;
    return s;
}

LineSettings LineSettings::modbusTcp(const QString &host, quint16 port)
{
    LineSettings s = tcp(host, port);
    s.kind = Kind::ModbusTcp;
    return s;
}

// The variables are read by every thread that makes requests while the loop
// runs, so they are fixed from start() on.
bool VariablesFixed(const LineHost &host, QString *error)
{
    if (host.isRunning())
        *error = QStringLiteral("the variables cannot change while the loop runs");
    return host.isRunning();
}

// One kind of value the kit hands to the host: the callbacks registered
// for it and the signal that carries it.
template <typename T> struct Delivery {
    std::vector<std::function<void(const T &)>> callbacks;
    void (LineHost::*signal)(const T &);
};

class LineHost::Private {
public:
    explicit Private(LineHost *q) : q(q) {}

    bool driverReady(QString *error) const;
    void decideStations();
    bool checkMaps(QString *error);
    PlanSettings planSettings(int baud) const;
    // Parses variables with the driver's address conversion and declares them.
    bool adopt(const LineHost &host, const QString &source, QString *error,
               const std::function<bool(const AddressConverter &, StationMaps *, QList<Variable> *)>
                   &parse);
    void runLoop(std::promise<QString> opened, const RunLimits &limits, const RunPacing &pacing,
                 bool events);
    void post(std::function<void()> deliver);
    // Hands a value of the loop to the host's thread: there, the callbacks
    // registered for its kind are called, then its signal is emitted.
    template <typename T> void deliver(const Delivery<T> &to, T value);
    PlanChoice planChoice(const LineSettings &line) const;
    Plan dryRun(int baud);

    LineHost *q;
    ComInfo info; // outlives every use by the driver: declared before the library
    DriverLibrary library;
    bool loaded = false;
    DriverSettings driver;
    QList<Variable> variables;
    bool multiStation = false;
    // The device address map of each station: the settings' map by default,
    // the variables file's "maps" besides. The loop stacks the map layer
    // over the line with these; a planner reads each station's limits here
    // (maps.forStation(s).largestBlockLength(), locate()).
    StationMaps maps;
    StationMaps settingsMaps; // the settings' map alone, where each variables file starts
    int declaredBlocks =
        0; // what ReCreatReadVarList answered: the blocks in multi-station mode, else 0
    LineSettings line;
    bool lineGiven = false;
    RunLimits limits;
    RunPacing pacing;
    bool exchangeEvents = false;
    StationPolicy stationPolicy;
    bool reopenLine = true;
    RequestQueue queue;
    std::unique_ptr<QThread> worker; // a QThread: Qt's devices serve only threads Qt started
    std::atomic<bool> stopAsked{false};
    std::atomic<bool> running{false};
    std::atomic<bool> closing{false};
    std::atomic<int> inFlight{0};
    Delivery<Snapshot> snapshots{{}, &LineHost::snapshotReady};
    Delivery<ExchangeEvent> exchanges{{}, &LineHost::exchanged};
    Delivery<RequestOutcome> outcomes{{}, &LineHost::requestFinished};
    Delivery<QString> notices{{}, &LineHost::notice};
    PlannerSettings plannerSettings;
    StationRules stationRules; // from the variables file
};

// What the wire-time planner is given: the variables, each station's limits
// and the line's price of a request.
PlanChoice LineHost::Private::planChoice(const LineSettings &line) const
{
    PlanChoice c;
    c.wire = plannerSettings.kind == PlannerSettings::Kind::Wire;
    c.variables = ToPlannedVariables(variables, multiStation, driver.station);
    c.limits = PlanLimitsFor(c.variables, driver.maxBlock, stationRules, maps);
    c.cost.baud = line.baud;
    c.cost.parity = line.parity != 'N';
    c.cost.stopBits = line.stopBits;
    c.cost.framing = driver.sumFraming ? SumFraming : CrcFraming;
    c.cost.turnaroundEstimateUs = qint64(plannerSettings.turnaroundEstimateMs) * MicrosecondsPerMs;
    return c;
}

// The dry run counted good exchanges and poured zeros into the image:
// declaring the list again starts the real run afresh, and the zeros are
// never shown (a value shows only after a real read).
Plan LineHost::Private::dryRun(int baud)
{
    const Plan plan = DryRunPlan(library.api(), variables, planSettings(baud));
    declaredBlocks = library.api().ReCreatReadVarList(ToHostVars(variables));
    return plan;
}

bool LineHost::Private::driverReady(QString *error) const
{
    if (!loaded)
        *error = QStringLiteral("the driver is not loaded; call loadDriver() first");
    return loaded;
}

// Several stations' values must be kept apart, or every request would go to
// the default station and another station's variables would show its values.
void LineHost::Private::decideStations()
{
    bool otherStation = false;
    for (const Variable &v : variables)
        otherStation = otherStation || v.station != driver.station;
    multiStation = driver.multiStation == DriverSettings::MultiStation::On ||
                   (driver.multiStation == DriverSettings::MultiStation::Auto && otherStation);
    info.multiStation = multiStation ? 1 : 0;
    declaredBlocks = library.api().ReCreatReadVarList(ToHostVars(variables));
}

PlanSettings LineHost::Private::planSettings(int baud) const
{
    PlanSettings s;
    s.baud = baud;
    s.maxBlock = driver.maxBlock;
    s.sumFraming = driver.sumFraming;
    s.multiStation = multiStation;
    s.maps = &maps;
    return s;
}

// A list the maps cannot carry is refused before anything is sent. The
// native map reproduces the driver's own frames, so only other maps need the
// dry run; the list is declared afresh after it.
bool LineHost::Private::checkMaps(QString *error)
{
    // In single-station mode every request goes to the default station: at
    // the broadcast address a read would wait for answers that never come.
    if (!multiStation && driver.station == 0) {
        for (const Variable &v : variables) {
            if (v.polled) {
                *error = QStringLiteral("\"%1\" would be read at station 0, the broadcast address, "
                                        "where nothing answers; "
                                        "single-station mode at station 0 takes write-only "
                                        "variables (\"access\": \"write\") alone")
                             .arg(v.name);
                return false;
            }
        }
    }
    if (maps.allNative())
        return true;
    if (driver.sumFraming) {
        *error = QStringLiteral(
            "the sum framing is not Modbus RTU and carries no device map; use --framing crc");
        return false;
    }
    // The driver cuts a word write into runs of the block length: the first
    // run is the longest one.
    for (int i = 0; i < variables.size(); ++i) {
        const Variable &v = variables[i];
        const DeviceMap &map = maps.forStation(v.station);
        if (map.isNative() || !v.writable || orvex::IsBitArea(v.area))
            continue;
        QString why;
        if (!map.locate(v.area, v.index, qMin(v.units(), driver.maxBlock), orvex::WriteDirection,
                        &why)) {
            *error = QStringLiteral("entry %1 (\"%2\"): field \"count\": station %3: its writes "
                                    "would be refused: %4; "
                                    "give --max-block %5 or less")
                         .arg(i)
                         .arg(v.name)
                         .arg(v.station)
                         .arg(why)
                         .arg(map.largestBlockLength());
            return false;
        }
    }
    // The wire planner cuts its own blocks at the maps' windows (station
    // limits); only the driver's merge needs the dry run.
    if (plannerSettings.kind == PlannerSettings::Kind::Wire)
        return true;
    const bool ok = CheckBlocksUnderMaps(library.api(), variables, planSettings(0), maps, error);
    declaredBlocks = library.api().ReCreatReadVarList(ToHostVars(variables));
    return ok;
}

bool LineHost::Private::adopt(
    const LineHost &host, const QString &source, QString *error,
    const std::function<bool(const AddressConverter &, StationMaps *, QList<Variable> *)> &parse)
{
    if (!driverReady(error) || VariablesFixed(host, error))
        return false;
    const DriverApi &api = library.api();
    const AddressConverter convert = [&api](int area, const QString &text) {
        return int(api.PLCAddressChangeIntef(quint32(area), text));
    };
    QList<Variable> parsed;
    StationMaps placed = settingsMaps;
    if (!parse(convert, &placed, &parsed))
        return false;
    const QList<Variable> before = variables;
    const StationMaps mapsBefore = maps;
    variables = parsed;
    maps = placed;
    decideStations();
    if (!checkMaps(error)) {
        *error = QStringLiteral("%1: %2").arg(source, *error);
        variables = before;
        maps = mapsBefore;
        decideStations();
        return false;
    }
    return true;
}

void LineHost::Private::post(std::function<void()> deliver)
{
    ++inFlight;
    QMetaObject::invokeMethod(
        q,
        [this, deliver = std::move(deliver)] {
            --inFlight;
            deliver();
        },
        Qt::QueuedConnection);
}

template <typename T> void LineHost::Private::deliver(const Delivery<T> &to, T value)
{
    post([this, &to, value = std::move(value)] {
        for (const auto &cb : to.callbacks)
            cb(value);
        emit(q->*to.signal)(value);
    });
}

// The loop thread: the line is opened here, since a Qt device serves the
// thread it was made on.
void LineHost::Private::runLoop(std::promise<QString> opened, const RunLimits &limits,
                                const RunPacing &pacing, bool events)
{
    QString error;
    SteadyClock clock;
    TransportLayers layers;
    layers.maps = maps;
    layers.framing = info.framing;
    ReopeningTransport transport(line, clock, layers);
    if (!transport.open(&error)) {
        opened.set_value(error.isEmpty() ? QStringLiteral("the line cannot be opened") : error);
        return;
    }
    opened.set_value(QString());
    ExchangeLoop exchange(library.api(), transport, clock, ExchangeSettingsOf(line).idleSleepUs);
    StationHealthPolicy health(clock, DemotionSettingsOf(stationPolicy));
    exchange.setGate(&health);
    LoopRunner runner(library.api(), info, exchange, clock, variables, multiStation, queue);
    std::unique_ptr<PlannedReads> planned;
    if (plannerSettings.kind == PlannerSettings::Kind::Wire) {
        PlanChoice c = planChoice(line);
        planned =
            std::make_unique<PlannedReads>(library.api(), info, c.variables, c.limits, c.cost,
                                           [this](const QString &text) { deliver(notices, text); });
        planned->attach(runner);
        runner.setDeclaredBlocks(planned->start());
    } else {
        runner.setDeclaredBlocks(declaredBlocks);
    }
    runner.setHealth(&health);
    if (reopenLine) {
        LineRecovery recovery;
        recovery.device = LineName(line);
        recovery.reopen = [&transport](QString *why) { return transport.open(why); };
        recovery.notice = [this](bool open, const QString &message) {
            post([this, open, message] { emit q->lineStatus(open, message); });
        };
        runner.setLineRecovery(recovery);
    }
    RunOutput out;
    out.snapshot = [this](Snapshot &&s) { deliver(snapshots, std::move(s)); };
    if (events)
        out.exchange = [this](ExchangeEvent &&e) { deliver(exchanges, std::move(e)); };
    out.request = [this](RequestOutcome &&o) { deliver(outcomes, std::move(o)); };
    // Once the LineHost is going away nothing will take what is handed over:
    // the loop must not wait for it then.
    out.busy = [this] { return !closing.load() && inFlight.load() > MaxInFlight; };
    QString lineError;
    const StopReason reason = runner.run(stopAsked, limits, pacing, out, &lineError);
    running = false;
    QMetaObject::invokeMethod(
        q, [this, reason, lineError] { emit q->stopped(reason, lineError); }, Qt::QueuedConnection);
}

LineHost::LineHost(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    qRegisterMetaType<Snapshot>();
    qRegisterMetaType<ExchangeEvent>();
    qRegisterMetaType<RequestOutcome>();
}

LineHost::~LineHost()
{
    d->closing = true;
    stop();
    if (d->worker)
        d->worker->wait();
}

bool LineHost::loadDriver(const DriverSettings &settings, QString *error)
{
    if (d->loaded) {
        *error = QStringLiteral("the driver is loaded already");
        return false;
    }
    std::optional<DeviceMap> map =
        ParseDeviceMap(QJsonValue(settings.map.isEmpty() ? QStringLiteral("native") : settings.map),
                       QStringLiteral("map"), error);
    if (!map)
        return false;
    QString path = settings.library;
    const QString exeDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const bool searched = path.isEmpty();
    if (searched)
        path = FindDefaultLibrary(exeDir);
    if (!d->library.load(path, error)) {
        if (searched &&
            !path.contains(QLatin1Char('/'))) // none on disk: the library path was tried last
            *error +=
                QStringLiteral("; looked for %1, then %2 in the library path; give --library PATH")
                    .arg(DefaultLibraryCandidates(exeDir).join(QStringLiteral(", ")), path);
        return false;
    }
    d->settingsMaps = StationMaps(*map);
    d->maps = d->settingsMaps;
    d->driver = settings;
    ComInfo &info = d->info;
    info.maxBlockLength = settings.maxBlock;
    info.defaultStation = settings.station;
    info.retryLimit = settings.retries;
    info.framing = settings.sumFraming ? SumFraming : CrcFraming;
    info.originMark = OriginMark;
    info.writeMode = settings.writeMode;
    info.notificationTag = NotificationTag;
    d->library.api().SetComInfo(&info);
    d->loaded = true;
    return true;
}

bool LineHost::declareVariables(const QList<VariableSpec> &variables, QString *error)
{
    QJsonArray entries;
    for (const VariableSpec &v : variables)
        entries.append(SpecJson(v));
    const QByteArray document = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    return d->adopt(
        *this, QStringLiteral("variables"), error,
        [&](const AddressConverter &convert, StationMaps *maps, QList<Variable> *parsed) {
            return ParseVariables(document, QStringLiteral("variables"), d->driver.station, convert,
                                  maps, parsed, error);
        });
}

bool LineHost::loadVariablesFile(const QString &path, QString *error)
{
    return d->adopt(
        *this, path, error,
        [&](const AddressConverter &convert, StationMaps *maps, QList<Variable> *parsed) {
            return LoadVariablesFile(path, d->driver.station, convert, maps, parsed, error,
                                     &d->stopAsked, &d->stationRules);
        });
}

QList<VariableSpec> LineHost::variables() const
{
    QList<VariableSpec> specs;
    for (const Variable &v : d->variables)
        specs.append(SpecOf(v));
    return specs;
}

bool LineHost::multiStation() const
{
    return d->multiStation;
}

QStringList LineHost::plan(int baud)
{
    if (!d->loaded || isRunning())
        return {};
    return FormatPlan(d->dryRun(baud), d->variables, d->planSettings(baud));
}

QJsonObject LineHost::driverPlanJson(int baud)
{
    if (!d->loaded || isRunning())
        return {};
    return PlanJson(d->dryRun(baud), d->variables, d->planSettings(baud));
}

void LineHost::setPlanner(const PlannerSettings &settings)
{
    d->plannerSettings = settings;
}

QStringList LineHost::comparePlans(const LineSettings &line)
{
    if (!d->loaded || isRunning())
        return {};
    return ComparePlans(d->dryRun(line.baud), d->planChoice(line));
}

QByteArray LineHost::planJson(const LineSettings &line)
{
    if (!d->loaded || isRunning())
        return {};
    return QJsonDocument(ChosenPlanJson(d->dryRun(line.baud), d->planChoice(line)))
        .toJson(QJsonDocument::Compact);
}

bool LineHost::openLine(const LineSettings &settings, QString *error)
{
    if (isRunning()) {
        *error = QStringLiteral("the loop is running");
        return false;
    }
    d->line = settings;
    d->lineGiven = true;
    d->pacing.tick = settings.tick;
    d->pacing.tickIntervalUs = qint64(settings.tickMs) * MicrosecondsPerMs;
    return true;
}

void LineHost::setSnapshotInterval(int ms)
{
    d->pacing.snapshotIntervalUs = qint64(qMax(0, ms)) * MicrosecondsPerMs;
}
void LineHost::setPollDelay(int ms)
{
    d->pacing.pollDelayUs = qint64(qMax(0, ms)) * MicrosecondsPerMs;
}
void LineHost::setScanLimit(qint64 scans)
{
    d->limits.scans = qMax<qint64>(0, scans);
}
void LineHost::setDurationLimit(double seconds)
{
    d->limits.durationS = qMax(0.0, seconds);
}
void LineHost::setStopWhenRequestsDone(bool on)
{
    d->limits.stopWhenRequestsDone = on;
}
void LineHost::setExchangeEvents(bool on)
{
    d->exchangeEvents = on;
}
void LineHost::setStationPolicy(const StationPolicy &policy)
{
    d->stationPolicy = policy;
}
void LineHost::setReopenLine(bool on)
{
    d->reopenLine = on;
}

bool LineHost::start(QString *error)
{
    if (!d->driverReady(error))
        return false;
    if (!d->lineGiven) {
        *error = QStringLiteral("no line; call openLine() first");
        return false;
    }
    if (isRunning() || d->worker) {
        *error = QStringLiteral("the loop has been started already");
        return false;
    }
    if (d->stopAsked.load()) {
        *error = QStringLiteral("stopped before the start");
        return false;
    }
    std::promise<QString> opened;
    std::future<QString> result = opened.get_future();
    d->running = true;
    // The loop thread gets its own copies of the settings: a setter called
    // after start() changes nothing of the run under way.
    auto body = std::make_shared<std::function<void()>>(
        [this, p = std::make_shared<std::promise<QString>>(std::move(opened)), limits = d->limits,
         pacing = d->pacing,
         events = d->exchangeEvents] { d->runLoop(std::move(*p), limits, pacing, events); });
    d->worker.reset(QThread::create([body] { (*body)(); }));
    d->worker->start();
    *error = result.get();
    if (!error->isEmpty()) {
        d->worker->wait();
        d->running = false;
        return false;
    }
    return true;
}

void LineHost::stop()
{
    d->stopAsked = true;
}

bool LineHost::isRunning() const
{
    return d->running.load();
}

quint64 LineHost::write(const QString &name, const QString &valueText)
{
    return write(name, valueText, nullptr);
}

quint64 LineHost::write(const QString &name, const QString &valueText, QString *refusal)
{
    HostRequest r;
    QString why;
    if (!PrepareWrite(name, valueText, d->variables, &r, &why)) {
        if (refusal)
            *refusal = why;
        return 0;
    }
    r.id = d->queue.nextId();
    d->queue.post(r);
    return r.id;
}

bool LineHost::checkWrite(const QString &name, const QString &valueText, QString *why) const
{
    HostRequest r;
    return PrepareWrite(name, valueText, d->variables, &r, why);
}

quint64 LineHost::readOnce(const QString &name)
{
    return readOnce(name, nullptr);
}

quint64 LineHost::readOnce(const QString &name, QString *refusal)
{
    HostRequest r;
    QString why;
    if (!PrepareReadOnce(name, d->variables, &r, &why)) {
        if (refusal)
            *refusal = why;
        return 0;
    }
    r.id = d->queue.nextId();
    d->queue.post(r);
    return r.id;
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
