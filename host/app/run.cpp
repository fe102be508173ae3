#include "app/run.h"

#include "loop/driver_api.h"
#include "loop/exchange_loop.h"
#include "app/exchange_settings.h"
#include "loop/host_requests.h"
#include "views/output.h"
#include "loop/plan.h"
#include "loop/scan_tracker.h"
#include "loop/stats.h"
#include "views/trace.h"
#include "loop/variable_state.h"
#include "model/variables_file.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cstdio>
#include <unistd.h>

#ifndef ORVEX_HOST_BIN_TO_SHARE
#define ORVEX_HOST_BIN_TO_SHARE "../share/orvex"
#endif

std::atomic<bool> g_stopRequested{false};

namespace {

constexpr qint32 NotificationTag = 0x4F52; // tells our notifications from stray ones
constexpr qint32 OriginMark = 0;
constexpr qint64 TickIntervalUs = 100 * MicrosecondsPerMs; // live values of the embedded PLC
constexpr qint64 TableRefreshUs = 250 * MicrosecondsPerMs;
// A run with only writes or one-shot reads waits this long for them at most.
constexpr qint64 RequestWaitLimitUs = 60 * MicrosecondsPerSecond;
const char DemoVariablesName[] = "demo_vars.json";

HostRequests *g_requests = nullptr;

// Runs inside DataCom with the driver's list lock held: it only takes note.
void OnNotification(qint32 tag, qint32 hostKey, qint32 hostSubKey, qint32 status)
{
    if (tag == NotificationTag && g_requests)
        g_requests->notify(hostKey, hostSubKey, status);
}

void Say(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

class HostSession {
public:
    HostSession(const Options &o, const QString &exeDir) : o_(o), exeDir_(exeDir) {}
    ~HostSession() { g_requests = nullptr; }

    int run(const EmbeddedOpener &openEmbedded);

private:
    bool loadLibrary(QString *error);
    void configure();
    bool loadVariables(QString *error);
    bool prepareRequests(QString *error);
    void declareVariables();
    void showPlan();
    bool openLine(const EmbeddedOpener &openEmbedded, QString *error);
    int loop();
    void afterExchange(const ExchangeRecord &r, int *scanEnded);
    void showScan();
    void showRequestsAsTheyEnd();
    RunView view(qint64 nowUs);
    bool finished(qint64 nowUs) const;
    int finish(int status);

    const Options &o_;
    QString exeDir_;
    ComInfo info_; // outlives every use by the driver: declared before the library
    DriverLibrary library_;
    QList<Variable> variables_;
    HostRequests requests_;
    bool multiStation_ = false;
    OpenLine line_;
    SteadyClock clock_;
    Stats stats_;
    std::unique_ptr<VariableMonitor> monitor_;
    ScanTracker tracker_{HostRequests::ReadOnceKey};
    TableView table_;
    bool tableMode_ = false;
    qint64 startUs_ = 0;
    qint64 scans_ = 0;
    QList<const HostRequest *> unshown_;
};

bool HostSession::loadLibrary(QString *error)
{
    QString path = o_.library;
    if (path.isEmpty())
        path = FindDefaultLibrary(exeDir_);
    if (path.isEmpty()) {
        *error = QStringLiteral("no driver library found; looked for %1; give --library PATH")
                     .arg(DefaultLibraryCandidates(exeDir_).join(QStringLiteral(", ")));
        return false;
    }
    return library_.load(path, error);
}

// The settings record, filled in before the driver first sees it.
void HostSession::configure()
{
    info_.maxBlockLength = o_.maxBlock;
    info_.defaultStation = o_.station;
    info_.retryLimit = o_.retries;
    info_.framing = o_.sumFraming ? 1 : 0;
    info_.originMark = OriginMark;
    info_.writeMode = o_.writeMode;
    info_.notificationTag = NotificationTag;
    const DriverApi &api = library_.api();
    api.SetComInfo(&info_);
    g_requests = &requests_;
    api.RegistCallBackFuncIntf(&OnNotification, 0);
}

bool HostSession::loadVariables(QString *error)
{
    QString path = o_.varsFile;
    if (path.isEmpty() && o_.line == LineKind::Embedded)
        path = FindDemoVariables(exeDir_);
    if (path.isEmpty()) {
        *error = o_.line == LineKind::Embedded ? QStringLiteral("the demo variables file is missing; give --vars FILE")
                                               : QStringLiteral("--vars FILE is needed with --port or --tcp");
        return false;
    }
    const DriverApi &api = library_.api();
    const AddressConverter convert = [&api](int area, const QString &text) {
        return int(api.PLCAddressChangeIntef(quint32(area), text));
    };
    if (!LoadVariablesFile(path, o_.station, convert, &variables_, error))
        return false;
    // Several stations' values must be kept apart, or every request would go
    // to --station and another station's variables would show its values.
    bool otherStation = false;
    for (const Variable &v : variables_)
        otherStation = otherStation || v.station != o_.station;
    multiStation_ = o_.multiStation == MultiStation::On || (o_.multiStation == MultiStation::Auto && otherStation);
    if (!multiStation_ && otherStation)
        Say(stderr, QStringLiteral("note: single-station mode: every request goes to station %1, whatever the variables name").arg(o_.station));
    info_.multiStation = multiStation_ ? 1 : 0;
    return true;
}

bool HostSession::prepareRequests(QString *error)
{
    for (const QString &w : o_.writes) {
        if (!requests_.addWrite(w, variables_, error))
            return false;
    }
    for (const QString &name : o_.readOnce) {
        if (!requests_.addReadOnce(name, variables_, error))
            return false;
    }
    return true;
}

void HostSession::declareVariables() { library_.api().ReCreatReadVarList(ToHostVars(variables_)); }

void HostSession::showPlan()
{
    PlanSettings s;
    s.baud = o_.serial.baud;
    s.maxBlock = o_.maxBlock;
    s.sumFraming = o_.sumFraming;
    s.multiStation = multiStation_;
    const Plan plan = DryRunPlan(library_.api(), variables_, s);
    for (const QString &line : FormatPlan(plan, variables_, s))
        Say(o_.json ? stderr : stdout, line);
    // The dry run counted good exchanges and poured zeros into the image:
    // declaring the list again starts the real run's scan count afresh, and
    // the zeros are never shown (a value shows only after a real read).
    declareVariables();
}

bool HostSession::openLine(const EmbeddedOpener &openEmbedded, QString *error)
{
    switch (o_.line) {
    case LineKind::Serial: line_.line = OpenSerialLine(o_.serial, error); break;
    case LineKind::Tcp: line_.line = OpenTcpLine(o_.tcpHost, o_.tcpPort, o_.timeoutMs, error); break;
    case LineKind::Embedded:
        if (!openEmbedded(o_, &line_, error))
            return false;
        break;
    }
    return line_.line != nullptr;
}

RunView HostSession::view(qint64 nowUs)
{
    const double elapsed = double(nowUs - startUs_) / double(MicrosecondsPerSecond);
    return RunView{variables_, monitor_->states(), stats_, scans_, elapsed, nowUs, unshown_};
}

void HostSession::showScan()
{
    monitor_->refreshValues(library_.api());
    const RunView v = view(clock_.nowUs());
    if (o_.json) {
        std::fputs(JsonScanLine(v).constData(), stdout);
        std::fflush(stdout);
    } else if (tableMode_) {
        table_.render(v);
    } else {
        Say(stdout, PlainScanLine(v));
    }
    unshown_.clear();
}

void HostSession::showRequestsAsTheyEnd()
{
    const QList<const HostRequest *> ended = requests_.takeFinished();
    if (ended.isEmpty())
        return;
    if (o_.json || tableMode_) {
        unshown_.append(ended); // part of the next scan's view
        return;
    }
    const RunView v = view(clock_.nowUs());
    for (const HostRequest *r : ended)
        Say(stdout, RequestLine(v, *r));
}

void HostSession::afterExchange(const ExchangeRecord &r, int *scanEnded)
{
    stats_.record(r);
    monitor_->record(r);
    requests_.record(r, library_.api(), variables_, multiStation_);
    if (o_.trace)
        TraceExchange(r, startUs_, o_.sumFraming);
    *scanEnded = tracker_.afterExchange(r);
    showRequestsAsTheyEnd();
}

bool HostSession::finished(qint64 nowUs) const
{
    if (g_stopRequested.load())
        return true;
    if (o_.scans > 0 && scans_ >= o_.scans)
        return true;
    if (o_.durationS > 0 && double(nowUs - startUs_) >= o_.durationS * double(MicrosecondsPerSecond))
        return true;
    const bool onlyRequests = o_.scans == 0 && o_.durationS == 0 && !requests_.empty();
    return onlyRequests && (requests_.allDone() || nowUs - startUs_ > RequestWaitLimitUs);
}

int HostSession::loop()
{
    ExchangeLoop exchange(library_.api(), *line_.line, clock_, ExchangeSettingsFor(o_));
    monitor_ = std::make_unique<VariableMonitor>(variables_, multiStation_);
    startUs_ = clock_.nowUs();
    qint64 nextTick = startUs_;
    qint64 nextRefresh = startUs_;
    requests_.submit(library_.api(), info_, variables_);
    showRequestsAsTheyEnd();
    while (!finished(clock_.nowUs())) {
        ExchangeRecord record;
        int scanEnded = 0;
        if (exchange.turn(&record)) {
            afterExchange(record, &scanEnded);
            if (exchange.lineFailed()) {
                Say(stderr, QStringLiteral("the line failed: %1").arg(exchange.lineError()));
                return finish(ExitRunFailed);
            }
        }
        const qint64 now = clock_.nowUs();
        if (line_.tick && now >= nextTick) {
            line_.tick();
            nextTick = now + TickIntervalUs;
        }
        if (scanEnded > 0) {
            scans_ += scanEnded;
            showScan();
            nextRefresh = now + TableRefreshUs;
            clock_.sleepUs(qint64(o_.pollDelayMs) * MicrosecondsPerMs);
        } else if (tableMode_ && now >= nextRefresh) {
            showScan();
            nextRefresh = now + TableRefreshUs;
        }
    }
    return finish(requests_.anyFailed() ? ExitRunFailed : ExitOk);
}

int HostSession::finish(int status)
{
    for (const HostRequest &r : requests_.requests()) {
        if (!r.done)
            status = ExitRunFailed;
    }
    showRequestsAsTheyEnd();
    const RunView v = view(clock_.nowUs());
    if (tableMode_) {
        table_.render(v);
        table_.restore();
    } else if (o_.json && !unshown_.isEmpty()) {
        // Requests that ended after the last scan: one closing object.
        std::fputs(JsonScanLine(v).constData(), stdout);
    } else if (!o_.json) {
        for (const QString &line : StatsLines(v))
            Say(stdout, line);
    }
    for (const HostRequest &r : requests_.requests()) {
        if (!r.done)
            Say(stderr, QStringLiteral("%1: not finished when the run ended").arg(variables_[r.variable].name));
    }
    std::fflush(stdout);
    return status;
}

int HostSession::run(const EmbeddedOpener &openEmbedded)
{
    QString error;
    if (!loadLibrary(&error)) {
        Say(stderr, error);
        return ExitSetupFailed;
    }
    configure();
    if (!loadVariables(&error) || !prepareRequests(&error)) {
        Say(stderr, error);
        return ExitSetupFailed;
    }
    declareVariables();
    if (o_.plan)
        showPlan();
    if (o_.planOnly())
        return ExitOk;
    if (!openLine(openEmbedded, &error)) {
        Say(stderr, error);
        return ExitSetupFailed;
    }
    tableMode_ = !o_.json && !o_.plain && isatty(fileno(stdout));
    return loop();
}

} // namespace

QString FindDemoVariables(const QString &executableDir)
{
    const QDir exe(executableDir);
    const QString candidates[] = {
        exe.filePath(QLatin1String(DemoVariablesName)),
        QDir(exe.filePath(QStringLiteral(ORVEX_HOST_BIN_TO_SHARE))).filePath(QLatin1String(DemoVariablesName)),
    };
    for (const QString &c : candidates) {
        if (QFileInfo(c).isFile())
            return QDir::cleanPath(c);
    }
    return QString();
}

int RunHost(const Options &options, const QString &executableDir, const EmbeddedOpener &openEmbedded)
{
    HostSession session(options, executableDir);
    return session.run(openEmbedded);
}
