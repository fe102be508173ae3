#include "app/run.h"

#include "app/exchange_settings.h"
#include "app/health_wiring.h"
#include "app/line_wiring.h"
#include "app/planner_wiring.h"
#include "app/publish_wiring.h"
#include "app/remedy_text.h"
#include "app/web_wiring.h"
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
    HostSession(const Options &o, const QString &exeDir) : o_(o), exeDir_(exeDir)
    {
        g_host = &host_;
    }
    ~HostSession() { g_host = nullptr; }

    int run(const EmbeddedOpener &openEmbedded);

private:
    bool loadVariables(QString *error);
    bool queueRequests(QString *error);
    bool openLine(const EmbeddedOpener &openEmbedded, QString *error);
    void chooseViews();
    int loop();
    void onStopped(orvex::LineHost::StopReason reason, const QString &message);

    const Options &o_;
    QString exeDir_;
    orvex::LineHost host_;
    std::shared_ptr<void> embedded_; // keeps the simulated PLC alive
    std::vector<std::unique_ptr<SnapshotSink>> sinks_;
    std::unique_ptr<LineFaultNotices> lineFaults_;
    std::unique_ptr<WebSession> web_; // --http
    QMap<quint64, QString> open_;     // requests not finished yet, by id: variable name
    ReadCoverage coverage_;
    bool failed_ = false;
    int status_ = ExitOk;
};

bool HostSession::loadVariables(QString *error)
{
    QString path = o_.varsFile;
    if (path.isEmpty() && o_.line == LineKind::Embedded)
        path = FindDemoVariables(exeDir_);
    if (path.isEmpty()) {
        *error = o_.line == LineKind::Embedded
                     ? QStringLiteral("the demo variables file is missing; give --vars FILE")
                     : QStringLiteral("--vars FILE is needed with --port or --tcp");
        return false;
    }
    if (!host_.loadVariablesFile(path, error)) {
        *error = WithRemedy(*error, host_);
        return false;
    }
    bool otherStation = false;
    for (const orvex::VariableSpec &v : host_.variables())
        otherStation = otherStation || v.station != o_.station;
    if (!host_.multiStation() && otherStation)
        Say(stderr, QStringLiteral("note: single-station mode: every request goes to station %1, "
                                   "whatever the variables name")
                        .arg(o_.station));
    return true;
}

// The writes in the order first given, each with the last value given for
// its variable; then the one-shot reads, each variable once.
bool HostSession::queueRequests(QString *error)
{
    QStringList names;
    QMap<QString, QString> values;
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
        if (!values.contains(w.left(eq)))
            names.append(w.left(eq));
        values[w.left(eq)] = w.mid(eq + 1);
    }
    for (const QString &name : names)
        open_.insert(host_.write(name, values[name]), name);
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
    host_.onSnapshot([this](const orvex::Snapshot &snap) { coverage_.onSnapshot(snap); });
    host_.onRequestFinished([this](const orvex::RequestOutcome &r) {
        // Writes that came over MQTT or the web view have their outcome
        // there, not in the status.
        if (open_.remove(r.id) > 0)
            failed_ = failed_ || !r.ok();
    });
}

void HostSession::onStopped(orvex::LineHost::StopReason reason, const QString &message)
{
    if (reason == orvex::LineHost::StopReason::LineFailed) {
        Say(stderr, QStringLiteral("the line failed: %1").arg(message));
        failed_ = true;
    }
    for (const QString &name : open_)
        Say(stderr, QStringLiteral("%1: not finished when the run ended").arg(name));
    // A run that stopped with values never read did not do its job, whatever
    // the reason; a script must not take it for a good one. A run that ends
    // once its writes and one-shot reads are done is judged by those alone.
    const QStringList neverRead =
        reason == orvex::LineHost::StopReason::RequestsDone ? QStringList() : coverage_.neverRead();
    if (!neverRead.isEmpty())
        Say(stderr, QStringLiteral("never read: %1").arg(neverRead.join(QStringLiteral(", "))));
    std::fflush(stdout);
    status_ = failed_ || !open_.isEmpty() || !neverRead.isEmpty() ? ExitRunFailed : ExitOk;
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
        if (g_stopRequested.load())
            host_.stop();
    });
    stopPoll.start(StopPollMs);
    return QCoreApplication::exec();
}

// A serial device that is there but refuses the direction control asked of
// it was given an option it cannot take, like any other bad option; a line
// that never opened for any other reason (no device, no peer) is a failed run.
bool LineRefusedItsOptions(const Options &o)
{
    return o.line == LineKind::Serial &&
           o.tuning.direction != orvex::LineSettings::Direction::Adapter &&
           QFileInfo::exists(o.serial.device);
}

int HostSession::run(const EmbeddedOpener &openEmbedded)
{
    QString error;
    if (!host_.loadDriver(DriverSettingsFor(o_), &error)) {
        Say(stderr, WithRemedy(error, host_));
        return ExitSetupFailed;
    }
    SetUpPlanner(host_, o_);
    if (g_stopRequested.load())
        return StoppedBeforeTheRun();
    if (!loadVariables(&error) || !RefuseModbusTcpBroadcasts(o_, host_, &error) ||
        !queueRequests(&error)) {
        if (g_stopRequested.load())
            return StoppedBeforeTheRun();
        Say(stderr, error);
        return ExitSetupFailed;
    }
    if (g_stopRequested.load())
        return StoppedBeforeTheRun();
    if (o_.plan)
        ShowPlans(host_, o_);
    if (o_.planOnly())
        return g_stopRequested.load() ? StoppedBeforeTheRun() : ExitOk;
    if (g_stopRequested.load())
        return StoppedBeforeTheRun();
    if (!AddPublishSinks(o_.publish, host_, &sinks_, &error)) {
        Say(stderr, error);
        return ExitSetupFailed;
    }
    chooseViews();
    if (!StartWebView(o_, host_, &web_, &error)) {
        Say(stderr, error);
        return ExitSetupFailed;
    }
    if (web_)
        web_->setExtraMetrics(SpoolMetrics(sinks_));
    if (!openLine(openEmbedded, &error)) {
        Say(stderr, error);
        return LineRefusedItsOptions(o_) ? ExitSetupFailed : ExitRunFailed;
    }
    return loop();
}

} // namespace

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
