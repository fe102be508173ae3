/*
 * Serves a run of the line over HTTP, or, in a build without the web view, fails the start only
 * when --http was given. StartWebView opens the view, then ties it to the host both ways.
 * Snapshots and exchanges go from the host to the feed, which pushes them to the view on its
 * timer; writes and reads go from the view through the requests to the host's queue. A finished
 * request comes back by the host's callback, and its answer is turned into the view's own outcome
 * type. One session object owns the view, the requests and the feed, and the callbacks reach them
 * through a plain pointer to it.
 */
#include "app/web_wiring.h"

#include "views/view_text.h"

#if ORVEX_HAS_WEB_VIEW

#include "app/exchange_settings.h"
#include "app/web_feed.h"
#include "app/web_requests.h"

#include "views/web/web_view.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>

namespace {

web::RequestOutcome OutcomeOf(const WebAnswer &a)
{
    switch (a.kind) {
    case WebAnswer::Refused:
        return web::RequestOutcome::refused(a.message);
    case WebAnswer::Forbidden:
        return web::RequestOutcome::forbidden(a.message);
    case WebAnswer::GivenUp:
        return web::RequestOutcome::givenUp(a.message);
    case WebAnswer::Busy:
        return web::RequestOutcome::busy(a.message);
    case WebAnswer::Superseded:
        return web::RequestOutcome::superseded(a.message);
    case WebAnswer::Ended:
        break;
    }
    // An ended request carries a value and no message: the value read for a one-shot read, JSON
    // null for a write.
    return web::RequestOutcome::ended(a.value);
}

web::WebViewOptions ViewOptionsOf(const Options &options)
{
    const HttpOptions &h = options.http;
    web::WebViewOptions o;
    o.lineName = options.publish.lineName;
    o.metricsValues = h.metricsValues;
    // QHostAddress parses numeric addresses only and looks up no names, so "localhost" has to be
    // mapped by hand; as text it would give a null address.
    o.bindAddress = h.address == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                            : QHostAddress(h.address);
    o.port = h.port;
    o.token = h.token;
    o.allowedHosts = h.hosts;
    o.allowWrites = h.allowWrites;
    return o;
}

// --json and a JSON-lines scan log write every snapshot's text, which the
// feed then shares; a CSV log writes none.
SnapshotTextBy SnapshotTextByOf(const Options &o)
{
    // Only the part after the last dot counts, in either case: "run.1.JSONL" is a JSON-lines log,
    // "run.jsonl.csv" is not.
    const bool jsonLog =
        o.publish.log && QFileInfo(o.publish.logOptions.path)
                                 .suffix()
                                 .compare(QLatin1String("jsonl"), Qt::CaseInsensitive) == 0;
    return o.json || jsonLog ? SnapshotTextBy::OtherOutputs : SnapshotTextBy::FeedOnDemand;
}

// Wraps the view's callback so that WebRequests can keep it until the request finishes; a request
// refused at the queue is answered through it at once, before write or read returns.
WebDone Answering(std::function<void(web::RequestOutcome)> done)
{
    return [done = std::move(done)](const WebAnswer &a) { done(OutcomeOf(a)); };
}

// Members in this order: the feed and the requests go before the view they
// talk to.
class WebViewSession final : public WebSession {
public:
    // The feed's callbacks capture this, so a session must stay at the address it was built at;
    // StartWebView therefore makes it on the heap and hands over only the pointer.
    WebViewSession(const Options &o, orvex::LineHost &host)
        : view(ViewOptionsOf(o)), requests(host),
          feed({[this](SnapshotWriter text, const QJsonObject &summary) {
                    view.publishSnapshotLazily(std::move(text), summary);
                },
                [this](const QJsonObject &e) { view.publishExchange(e); },
                [this](const QJsonObject &e) { view.countExchange(e); }},
               o.sumFraming, SnapshotTextByOf(o))
    {
    }

    void setExtraMetrics(std::function<QString()> extra) override
    {
        view.setExtraMetrics(std::move(extra));
    }

    web::WebView view;
    WebRequests requests;
    WebFeed feed;
};

// The plan the run polls by: the wire planner's blocks with their wire time
// by default, the driver's merge (in its own detail) with --planner driver.
QJsonObject RunningPlanJson(const Options &o, orvex::LineHost &host)
{
    const orvex::LineSettings line = LineSettingsFor(o);
    if (o.planner.kind == orvex::PlannerSettings::Kind::Driver) {
        QJsonObject plan = host.driverPlanJson(line);
        plan[QLatin1String("planner")] = QStringLiteral("driver");
        return plan;
    }
    // Text that does not parse as a JSON object gives an empty object here, not an error.
    return QJsonDocument::fromJson(host.planJson(line)).object();
}

// The plan after a reload: the one the loop made for the new variables, or
// under the driver's merge word that the plan shown at the start is gone.
QJsonObject ReplacedPlanJson(bool driverPlanner, const orvex::LineHost &host)
{
    // An empty object means the host has no plan of its own to show; the two fields below then
    // stand in for it.
    QJsonObject plan = host.runningPlanJson();
    if (!plan.isEmpty())
        return plan;
    plan[QLatin1String("planner")] = QLatin1String(driverPlanner ? "driver" : "wire");
    plan[QLatin1String("note")] = QStringLiteral(
        "the variables were replaced; the driver merges them and its plan shows at a start");
    return plan;
}

} // namespace

bool StartWebView(const Options &o, orvex::LineHost &host, std::unique_ptr<WebSession> *session,
                  QString *error)
{
    if (!o.http.enabled)
        return true;
    // Owned here until the wiring is done: when the view cannot start, the session is destroyed on
    // return and *session is left untouched.
    auto s = std::make_unique<WebViewSession>(o, host);
    if (!s->view.start(error)) {
        *error = QStringLiteral("--http: %1").arg(*error);
        return false;
    }
    Say(stderr, QStringLiteral("web view: %1").arg(s->view.url().toString()));
    s->view.setPlan(RunningPlanJson(o, host));
    // Moving s into *session below changes the owner but not the object's address, so the handlers
    // can go on using this pointer.
    WebViewSession *live = s.get();
    s->view.setWriteHandler([live](const QString &name, const QJsonValue &value, auto done) {
        live->requests.write(name, value, Answering(std::move(done)));
    });
    s->view.setReadHandler([live](const QString &name, auto done) {
        live->requests.read(name, Answering(std::move(done)));
    });
    s->feed.setPublishRules(PublishFilter::of(host.variables()));
    // A reload gives new variables: their plan, and their publishing rules.
    const bool driverPlanner = o.planner.kind == orvex::PlannerSettings::Kind::Driver;
    // The view is the connection's context object, so the connection ends when the view is
    // destroyed.
    QObject::connect(&host, &orvex::LineHost::variablesReplaced, &live->view,
                     [live, &host, driverPlanner] {
                         live->view.setPlan(ReplacedPlanJson(driverPlanner, host));
                         live->feed.setPublishRules(PublishFilter::of(host.variables()));
                     });
    host.onSnapshot([live](const orvex::Snapshot &snap) { live->feed.onSnapshot(snap); });
    host.onExchange([live](const orvex::ExchangeEvent &e) { live->feed.onExchange(e); });
    // Every finished request comes here, those of --write too: the feed keeps each for the next
    // snapshot it pushes, while the requests answer only ids they have pending.
    host.onRequestFinished([live](const orvex::RequestOutcome &r) {
        live->feed.onRequestFinished(r);
        live->requests.finished(r);
    });
    host.setExchangeEvents(true);
    *session = std::move(s);
    return true;
}

void ServeReload(WebSession *session, std::function<bool(QString *message)> reload)
{
    // The cast gives null for an empty session, as in a run without --http, and the handler is
    // then dropped.
    if (auto *s = dynamic_cast<WebViewSession *>(session))
        s->view.setReloadHandler(std::move(reload));
}

#else

void ServeReload(WebSession *, std::function<bool(QString *message)>) {}

bool StartWebView(const Options &o, orvex::LineHost &, std::unique_ptr<WebSession> *,
                  QString *error)
{
    if (!o.http.enabled)
        return true;
    *error = QStringLiteral(
        "--http: this orvex-host was built without its web view (Qt HttpServer and WebSockets)");
    return false;
}

#endif
