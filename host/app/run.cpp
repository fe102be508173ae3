#include "app/run.h"

#include "app/exchange_settings.h"
#include "app/health_wiring.h"
#include "app/heap_return.h"
#include "app/line_reload.h"
#include "app/line_wiring.h"
#include "app/planner_wiring.h"
#include "app/probe.h"
#include "app/publish_wiring.h"
#include "app/quick_read.h"
#include "app/remedy_text.h"
#include "app/service_wiring.h"
#include "app/web_wiring.h"
#include "views/point_lines_view.h"
#include "views/view_text.h"
#include "views/views.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <cstdio>
#include <unistd.h>

#ifndef ORVEX_HOST_BIN_TO_SHARE
#define ORVEX_HOST_BIN_TO_SHARE "../share/orvex"
#endif

std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_reloadRequested{false};

namespace {

std::atomic<orvex::LineHost *> g_host{nullptr};

constexpr int TableRefreshMs = 250;
constexpr int StopPollMs = 20;
const char DemoVariablesName[] = "demo_vars.json";

// A stop before the loop ran leaves the job undone: not a success.
int StoppedBeforeTheRun()
{
    Say(stderr, QStringLiteral("stopped before the run began"));
    return ExitRunFailed;
}

class HostSession {
public:
    HostSession(const Options &o, const QString &exeDir)
        : o_(o), exeDir_(exeDir),
          reload_(host_, notifier_, o_, [this](const Options &next, QString *error) {
              return takeVariables(next, error);
          })
    {
        g_host = &host_;
    }
    ~HostSession() { g_host = nullptr; }

    int run(const EmbeddedOpener &openEmbedded);

private:
    bool takeVariables(const Options &o, QString *error);
    bool loadVariables(QString *error);
    void sayStationMode() const;
    bool queueRequests(QString *error);
    bool openLine(const EmbeddedOpener &openEmbedded, QString *error);
    void chooseViews();
    int loop();
    void onStopped(orvex::LineHost::StopReason reason, const QString &message);
    void announceStop();

    Options o_; // as the last reload left them
    QString exeDir_;
    orvex::LineHost host_;
    std::shared_ptr<void> embedded_; // keeps the simulated PLC alive
    std::vector<std::unique_ptr<SnapshotSink>> sinks_;
    std::unique_ptr<LineFaultNotices> lineFaults_;
    std::unique_ptr<WebSession> web_; // --http
    ServiceNotifier notifier_;        // $NOTIFY_SOCKET, when a service manager runs the tool
    ServiceState service_{notifier_};
    LineReload reload_;
    QMap<quint64, QString> open_; // requests not finished yet, by id: variable name
    ReadCoverage coverage_;
    bool failed_ = false;
    bool stopSeen_ = false;
    bool heapFixed_ = false; // the heap's thresholds, set at the first snapshot
    int status_ = ExitOk;
};

// The variables the options name, loaded before the run and replaced
// while it runs (a reload).
bool HostSession::takeVariables(const Options &o, QString *error)
{
    if (!o.quickReads.isEmpty()) {
        // Quick reads are the points of one run: a reload does not change them.
        if (host_.isRunning())
            return true;
        QList<orvex::VariableSpec> declarations;
        return QuickReadVariables(o.quickReads, o.station, &declarations, error) &&
               host_.declareVariables(declarations, error);
    }
    QString path = o.varsFile;
    if (path.isEmpty() && !o.varsDocument.isEmpty())
        return host_.replaceVariablesDocument(o.varsDocument, o.varsSource, error);
    if (path.isEmpty() && o.line == LineKind::Embedded)
        path = FindDemoVariables(exeDir_);
    if (path.isEmpty()) {
        *error = o.line == LineKind::Embedded
                     ? QStringLiteral("the demo variables file is missing; give --vars FILE")
                     : QStringLiteral("--vars FILE is needed with --port or --tcp");
        if (!o.configFile.isEmpty())
            *error = QStringLiteral("%1: no \"variables\": %2").arg(o.configFile, *error);
        return false;
    }
    if (!host_.replaceVariablesFile(path, error)) {
        *error = WithRemedy(*error, host_);
        if (!o.configFile.isEmpty())
            *error = QStringLiteral("%1: \"variables\": %2").arg(o.configFile, *error);
        return false;
    }
    return true;
}

bool HostSession::loadVariables(QString *error)
{
    if (!takeVariables(o_, error))
        return false;
    sayStationMode();
    return true;
}

void HostSession::sayStationMode() const
{
    if (host_.multiStation())
        return; // each variable goes to its own station: nothing to say
    bool otherStation = false;
    for (const orvex::VariableSpec &v : host_.variables())
        otherStation = otherStation || v.station != o_.station;
    if (!host_.multiStation() && otherStation)
        Say(stderr, QStringLiteral("note: single-station mode: every request goes to station %1, "
                                   "whatever the variables name")
                        .arg(o_.station));
}

// Every write in the order given, each its own request with its own outcome
// (a later write to the same variable may supersede one still waiting, and
// says so); then the one-shot reads, each variable once.
bool HostSession::queueRequests(QString *error)
{
    QList<QPair<QString, QString>> writes;
    for (const QString &w : o_.writes) {
        const int eq = int(w.indexOf(QLatin1Char('=')));
        QString why;
        if (eq <= 0)
            why = QStringLiteral("NAME=VALUE expected");
        else
            host_.checkWrite(w.left(eq), w.mid(eq + 1), &why);
        if (!why.isEmpty()) {
            *error = QStringLiteral("--write %1: %2").arg(w, why);
            return false;
        }
        writes.append({w.left(eq), w.mid(eq + 1)});
    }
    for (const auto &w : writes) {
        QString why;
        const quint64 id = host_.write(w.first, w.second, &why);
        if (id == 0) {
            *error = QStringLiteral("--write %1=%2: %3").arg(w.first, w.second, why);
            return false;
        }
        open_.insert(id, w.first);
    }
    QStringList reads;
    for (const QString &name : o_.readOnce) {
        QString why;
        const quint64 id = reads.contains(name) ? 0 : host_.readOnce(name, &why);
        if (!why.isEmpty()) {
            *error = QStringLiteral("--read-once %1: %2").arg(name, why);
            return false;
        }
        if (id != 0)
            open_.insert(id, name);
        reads.append(name);
    }
    return true;
}

bool HostSession::openLine(const EmbeddedOpener &openEmbedded, QString *error)
{
    // The embedded PLC adds its descriptor and its tick to the command line's timing.
    orvex::LineSettings settings = LineSettingsFor(o_);
    if (o_.line == LineKind::Embedded && !openEmbedded(&settings, &embedded_, error))
        return false;
    if (!host_.openLine(settings, error) || !host_.start(error)) {
        *error = WithRemedy(*error, host_);
        return false;
    }
    return true;
}

// One kind of view, chosen here and nowhere else; the trace goes with any.
void HostSession::chooseViews()
{
    const bool table = !o_.json && !o_.plain && isatty(fileno(stdout));
    if (o_.json)
        sinks_.push_back(std::make_unique<JsonView>());
    else if (!o_.quickReads.isEmpty())
        sinks_.push_back(std::make_unique<PointLinesView>());
    else if (table)
        sinks_.push_back(std::make_unique<TableView>());
    else
        sinks_.push_back(std::make_unique<PlainView>());
    if (o_.trace)
        sinks_.push_back(std::make_unique<TraceView>(o_.sumFraming));
    host_.setSnapshotInterval(table && o_.snapshotIntervalMs == 0 ? TableRefreshMs
                                                                  : o_.snapshotIntervalMs);
    host_.setExchangeEvents(o_.trace);
    lineFaults_ = WatchLineFaults(o_, host_);
    host_.setPollDelay(o_.pollDelayMs);
    host_.setScanLimit(o_.scans);
    host_.setDurationLimit(o_.durationS);
    // A web view stays up for its viewers after the command line's requests.
    host_.setStopWhenRequestsDone(o_.scans == 0 && o_.durationS == 0 && !open_.isEmpty() &&
                                  !o_.http.enabled);
    for (const auto &sink : sinks_) {
        SnapshotSink *s = sink.get();
        host_.onSnapshot([s](const orvex::Snapshot &snap) { s->onSnapshot(snap); });
        host_.onExchange([s](const orvex::ExchangeEvent &e) { s->onExchange(e); });
        host_.onRequestFinished([s](const orvex::RequestOutcome &r) { s->onRequestFinished(r); });
    }
    WireHealth(host_, o_);
    service_.wire(host_);
    host_.onSnapshot([this](const orvex::Snapshot &snap) { coverage_.onSnapshot(snap); });
    // Fixed at the first snapshot, once the load, the plan and the first
    // scan are under way: set sooner, they slow the start of a large plant
    // by a fifth (its many large buffers each mapped and unmapped).
    host_.onSnapshot([this](const orvex::Snapshot &) {
        if (!heapFixed_)
            FixHeapThresholds();
        heapFixed_ = true;
    });
    host_.onRequestFinished([this](const orvex::RequestOutcome &r) {
        // Writes that came over MQTT or the web view have their outcome
        // there, not in the status.
        // A write superseded by a later one of the same variable is no
        // failure: the later value went out in its place.
        if (open_.remove(r.id) > 0)
            failed_ = failed_ || (!r.ok() && r.status != orvex::RequestStatus::Superseded);
    });
}

// Once, whichever sees the stop first: the timer, or the end of the loop
// the signal handler has stopped already.
void HostSession::announceStop()
{
    if (stopSeen_)
        return;
    stopSeen_ = true;
    notifier_.stopping();
}

void HostSession::onStopped(orvex::LineHost::StopReason reason, const QString &message)
{
    if (g_stopRequested.load())
        announceStop();
    if (reason == orvex::LineHost::StopReason::LineFailed) {
        SayAt(LogPriority::Error, QStringLiteral("the line failed: %1").arg(message));
        failed_ = true;
    }
    for (const QString &name : open_)
        SayAt(LogPriority::Warning,
              QStringLiteral("%1: not finished when the run ended").arg(name));
    // A run that stopped with values never read did not do its job, whatever
    // the reason; a script must not take it for a good one. A run that ends
    // once its writes and one-shot reads are done is judged by those alone.
    const QStringList neverRead =
        reason == orvex::LineHost::StopReason::RequestsDone ? QStringList() : coverage_.neverRead();
    if (!neverRead.isEmpty())
        SayAt(LogPriority::Warning,
              QStringLiteral("never read: %1").arg(neverRead.join(QStringLiteral(", "))));
    std::fflush(stdout);
    status_ = failed_ || !open_.isEmpty() || !neverRead.isEmpty() ? ExitRunFailed : ExitOk;
    // A service stopped by its manager has done its job; a run bounded by
    // --scans or --duration is judged by what it read.
    if (reason == orvex::LineHost::StopReason::Asked && g_stopRequested.load() && o_.scans == 0 &&
        o_.durationS == 0)
        status_ = ExitOk;
    QCoreApplication::exit(status_);
}

int HostSession::loop()
{
    QObject::connect(&host_, &orvex::LineHost::stopped, &host_,
                     [this](orvex::LineHost::StopReason reason, const QString &message) {
                         onStopped(reason, message);
                     });
    // The signal handler only sets a flag; the loop thread is told from here.
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &host_, [this] {
        if (g_reloadRequested.exchange(false) && !g_stopRequested.load()) {
            QString message;
            reload_.reload(&message);
        }
        if (!g_stopRequested.load())
            return;
        announceStop();
        host_.stop();
    });
    stopPoll.start(StopPollMs);
    return QCoreApplication::exec();
}

// A serial device that is there but refuses the direction control asked of
// it was given an option it cannot take, like any other bad option; a line
// that never opened for any other reason (no device, no peer) is a failed run.
// A device another program holds is a line that did not open, whatever was
// asked of it.
bool LineRefusedItsOptions(const Options &o, const orvex::Remedy &remedy)
{
    return o.line == LineKind::Serial &&
           o.tuning.direction != orvex::LineSettings::Direction::Adapter &&
           QFileInfo::exists(o.serial.device) && remedy.kind != orvex::Remedy::Kind::DeviceInUse;
}

int HostSession::run(const EmbeddedOpener &openEmbedded)
{
    QString error;
    if (!host_.loadDriver(DriverSettingsFor(o_), &error)) {
        SayAt(LogPriority::Error, WithRemedy(error, host_));
        return ExitSetupFailed;
    }
    SetUpPlanner(host_, o_);
    host_.setQueueLimit(o_.queueMax);
    if (g_stopRequested.load())
        return StoppedBeforeTheRun();
    if (!o_.probe.isEmpty())
        return RunProbe(o_, host_, [&](QString *e) { return openLine(openEmbedded, e); });
    if (!loadVariables(&error) || !RefuseModbusTcpBroadcasts(o_, host_, &error) ||
        !queueRequests(&error)) {
        if (g_stopRequested.load())
            return StoppedBeforeTheRun();
        SayAt(LogPriority::Error, error);
        return ExitSetupFailed;
    }
    if (g_stopRequested.load())
        return StoppedBeforeTheRun();
    if (o_.plan || o_.check)
        ShowPlans(host_, o_);
    if (o_.check) {
        Say(stderr, QStringLiteral("%1: good: %2 variables; no line was opened")
                        .arg(o_.configFile)
                        .arg(host_.variables().size()));
        return ExitOk;
    }
    if (o_.planOnly())
        return g_stopRequested.load() ? StoppedBeforeTheRun() : ExitOk;
    if (g_stopRequested.load())
        return StoppedBeforeTheRun();
    if (!AddPublishSinks(o_.publish, host_, &sinks_, &error)) {
        SayAt(LogPriority::Error, error);
        return ExitSetupFailed;
    }
    chooseViews();
    if (!StartWebView(o_, host_, &web_, &error)) {
        SayAt(LogPriority::Error, error);
        return ExitSetupFailed;
    }
    if (web_)
        web_->setExtraMetrics(PublisherMetrics(sinks_));
    ServeReload(web_.get(), [this](QString *message) { return reload_.reload(message); });
    reload_.watch();
    if (!openLine(openEmbedded, &error)) {
        SayAt(LogPriority::Error, error);
        return LineRefusedItsOptions(o_, host_.remedy()) ? ExitSetupFailed : ExitRunFailed;
    }
    return loop();
}

} // namespace

void RequestReload()
{
    g_reloadRequested.store(true);
}

void RequestStop()
{
    g_stopRequested.store(true);
    if (orvex::LineHost *host = g_host.load())
        host->stop();
}

QString FindDemoVariables(const QString &executableDir)
{
    const QDir exe(executableDir);
    const QString candidates[] = {
        exe.filePath(QLatin1String(DemoVariablesName)),
        QDir(exe.filePath(QStringLiteral(ORVEX_HOST_BIN_TO_SHARE)))
            .filePath(QLatin1String(DemoVariablesName)),
    };
    for (const QString &c : candidates) {
        if (QFileInfo(c).isFile())
            return QDir::cleanPath(c);
    }
    return QString();
}

int RunHost(const Options &options, const QString &executableDir,
            const EmbeddedOpener &openEmbedded)
{
    HostSession session(options, executableDir);
    return session.run(openEmbedded);
}
