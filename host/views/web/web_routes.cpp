// The HTTP side of the web view: admission (Host, body size, token), the
// compiled-in page files and the API.
#include "views/web/request_body.h"
#include "views/web/web_reply.h"
#include "views/web/web_view.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>
#include <QtNetwork/QTcpSocket>

namespace web {

namespace {

using Method = QHttpServerRequest::Method;

constexpr int HttpOk = 200;
constexpr int HttpSeeOther = 303;
constexpr int HttpBadRequest = 400;
constexpr int HttpUnauthorized = 401;
constexpr int HttpForbidden = 403;
constexpr int HttpNotFound = 404;
constexpr int HttpMethodNotAllowed = 405;
constexpr int HttpConflict = 409;
constexpr int HttpPayloadTooLarge = 413;
constexpr int HttpUnsupportedMediaType = 415;
constexpr int HttpServiceUnavailable = 503;
constexpr int HttpGatewayTimeout = 504;

// Request paths are appended to this and bring their own leading slash, so it ends without one.
const char ResourceRoot[] = ":/orvex/web";

// The type has to be right, as Reply sends nosniff and browsers then refuse a script or style
// sheet under another type. A new kind of page file needs its own branch here.
QByteArray ContentTypeOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("js"))
        return "text/javascript; charset=utf-8";
    if (suffix == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

// The declared body length, or the received one when larger.
qint64 BodySize(const QHttpServerRequest &request)
{
    // A missing or unreadable length converts to 0, so the received size decides then.
    return std::max<qint64>(request.value("content-length").toLongLong(), request.body().size());
}

// The resource behind a request path, or empty when there is none. Only
// plain names are mapped, so no path can climb out of the page's folder.
QString ResourceFor(const QString &urlPath)
{
    const QString name = urlPath == QLatin1String("/") ? QStringLiteral("/index.html") : urlPath;
    if (name.contains(QLatin1String("..")) || name.contains(QLatin1String("//")))
        return QString();
    const QString resource = QLatin1String(ResourceRoot) + name;
    // isFile also turns away the name of a folder in the resources.
    return QFileInfo(resource).isFile() ? resource : QString();
}

// Meant for requests that were taken up: whatever is neither Ended nor Superseded reads as
// "given-up". The caller must sort out Busy, Refused and Forbidden before.
QJsonObject OutcomeJson(const RequestOutcome &o)
{
    QJsonObject body;
    body[QLatin1String("ok")] = o.kind == RequestOutcome::Ended;
    body[QLatin1String("outcome")] = o.kind == RequestOutcome::Ended ? QStringLiteral("ok")
                                     : o.kind == RequestOutcome::Superseded
                                         ? QStringLiteral("superseded")
                                         : QStringLiteral("given-up");
    if (!o.message.isEmpty())
        body[QLatin1String("message")] = o.message;
    if (!o.value.isUndefined() && !o.value.isNull())
        body[QLatin1String("value")] = o.value;
    return body;
}

} // namespace

// Returns false only after it has written an answer itself, so the caller must stop there and not
// write a second one. The Host check comes first, so a token link under a foreign host name sets
// no cookie.
bool WebView::admitted(const QHttpServerRequest &request, QHttpServerResponder &responder) const
{
    if (!HostAllowed(request.value("host"), rule_)) {
        ReplyError(responder, HttpBadRequest, QStringLiteral("unknown Host"));
        return false;
    }
    // Listener lets a request through when its head declares no readable length, so the size is
    // checked again here on what was received.
    if (BodySize(request) > MaxBodyBytes) {
        ReplyError(responder, HttpPayloadTooLarge,
                   QStringLiteral("request body above %1 bytes").arg(MaxBodyBytes));
        return false;
    }
    // An empty token means the view runs without one, and the Host and size checks are all that
    // applies.
    if (token_.isEmpty())
        return true;
    if (tokenMatches(RequestToken(request.value("authorization"), request.value("cookie"))))
        return true;
    // A token link: right token in the query of a page request sets the
    // cookie and sends the browser on to the same path without it, so the
    // token leaves the address bar and the history.
    const QUrlQuery query(request.url());
    if (query.hasQueryItem(QStringLiteral("token")) &&
        tokenMatches(query.queryItemValue(QStringLiteral("token")).toUtf8())) {
        // Without Max-Age or Expires this is a session cookie, which the browser drops when its
        // session ends.
        const QByteArray cookie =
            QByteArray(TokenCookie) + '=' + token_.toUtf8() + "; Path=/; HttpOnly; SameSite=Strict";
        Reply(responder, HttpSeeOther, "text/plain", QByteArray(),
              {{"Set-Cookie", cookie}, {"Location", request.url().path().toUtf8()}});
        // False although the token was right: the redirect is the answer, and the browser comes
        // back with the cookie.
        return false;
    }
    ReplyError(responder, HttpUnauthorized, QStringLiteral("token required"));
    return false;
}

// Admission runs before any route is looked at. The API paths are then tried by path and method
// together, the page files after them, and what is left gets 405 or 404. The responder can be
// written to here until serveRequest takes it over.
void WebView::dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    if (!admitted(request, responder))
        return;
    const QString path = request.url().path();
    const bool get = request.method() == Method::Get;
    const bool post = request.method() == Method::Post;
    const auto json = [&](const QJsonObject &o) { ReplyJson(responder, HttpOk, o); };

    // A request that gets here is answered as plain HTTP. An empty refusal means only the upgrade
    // was lacking, which gives 400; otherwise the reason goes out with 403.
    if (path == QLatin1String(WebSocketPath)) {
        const QString refusal = webSocketRefusal(request);
        return ReplyError(responder, refusal.isEmpty() ? HttpBadRequest : HttpForbidden,
                          refusal.isEmpty() ? QStringLiteral("WebSocket upgrade expected")
                                            : refusal);
    }
    if (path == QLatin1String("/api/snapshot") && get)
        return Reply(responder, HttpOk, "application/json", snapshotJson());
    if (path == QLatin1String("/api/plan") && get)
        return json(plan_);
    if (path == QLatin1String("/api/exchanges") && get) {
        QJsonArray list;
        for (const QJsonObject &e : trace_)
            list.append(e);
        QJsonObject o;
        o[QLatin1String("exchanges")] = list;
        return json(o);
    }
    if (path == QLatin1String("/api/config") && get) {
        QJsonObject o;
        o[QLatin1String("allow_writes")] = options_.allowWrites;
        return json(o);
    }
    if (path == QLatin1String("/metrics") && get) {
        if (options_.metricsValues > 0)
            writeSnapshotText(); // the value gauges read it
        return Reply(responder, HttpOk, "text/plain; version=0.0.4; charset=utf-8",
                     metrics_.text());
    }
    // The responder is moved away here, so nothing may use it after this call.
    if ((path == QLatin1String("/api/write") || path == QLatin1String("/api/read")) && post)
        return serveRequest(request, std::move(responder), path == QLatin1String("/api/write"));
    if (path == QLatin1String("/api/reload") && post) {
        // Changing what the line reads is not for whoever reaches the port:
        // only a view that checks a token takes it.
        if (token_.isEmpty() || !reloadHandler_)
            return ReplyError(responder, HttpForbidden,
                              QStringLiteral("reload over HTTP needs --http-token"));
        QString message;
        // The handler runs to its end inside this call, and its message is sent either way: as
        // "message" with 200 or as "error" with 409.
        const bool ok = reloadHandler_(&message);
        QJsonObject o;
        o[QLatin1String("ok")] = ok;
        o[QLatin1String(ok ? "message" : "error")] = message;
        return ReplyJson(responder, ok ? HttpOk : HttpConflict, o);
    }
    const QString resource = ResourceFor(path);
    if (!resource.isEmpty() && get)
        return serveFile(resource, request, responder);
    // Separates a wrong method from a wrong path: POST on / gives 405, GET on /nope gives 404. The
    // /api/ prefix alone makes a path known, so an unlisted name below it gets 405 too.
    const bool known = !resource.isEmpty() || path.startsWith(QLatin1String("/api/")) ||
                       path == QLatin1String("/metrics");
    if (known)
        return ReplyError(responder, HttpMethodNotAllowed, QStringLiteral("method not allowed"));
    ReplyError(responder, HttpNotFound, QStringLiteral("not found"));
}

void WebView::serveFile(const QString &resource, const QHttpServerRequest &,
                        QHttpServerResponder &responder) const
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return ReplyError(responder, HttpNotFound, QStringLiteral("not found"));
    Reply(responder, HttpOk, ContentTypeOf(resource), file.readAll());
}

// The checks answer at once through responder. After them it is moved into pending, and from there
// on only the answer lambda may reply. The reply can come long after this method has returned, so
// the lambdas capture shared pointers by value and no locals by reference.
void WebView::serveRequest(const QHttpServerRequest &request, QHttpServerResponder &&responder,
                           bool isWrite)
{
    // This switch covers /api/read as well as /api/write.
    if (!options_.allowWrites)
        return ReplyError(responder, HttpForbidden,
                          QStringLiteral("writes are not allowed (start with --allow-writes)"));
    // A form on another site can post here with the user's cookie; it cannot
    // send this server's Origin, nor a JSON content type without a preflight
    // that this server never grants.
    if (!SameOrigin(request.value("origin"), request.value("host")))
        return ReplyError(responder, HttpForbidden, QStringLiteral("Origin must be this server"));
    if (!IsJsonContentType(request.value("content-type")))
        return ReplyError(responder, HttpUnsupportedMediaType,
                          QStringLiteral("Content-Type must be application/json"));
    RequestBody body;
    QString why;
    if (!ParseRequestBody(request.body(), isWrite, &body, &why))
        return ReplyError(responder, HttpBadRequest, why);
    // Has to be tested before the move below, while responder can still send the refusal.
    if ((isWrite && !writeHandler_) || (!isWrite && !readHandler_))
        return ReplyError(responder, HttpForbidden,
                          QStringLiteral("this host takes no such requests"));

    // Qt 6.4's responder may outlive the handler: it is moved into the
    // completion, which answers when the request has ended. The connection
    // may have gone by then, so the socket is watched.
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    // QPointer turns null when the socket is deleted, so the completion can test it without
    // touching a dead object.
    QPointer<QTcpSocket> socket = pending->socket();
    // Shared by the completion and the timer: the first to answer wins and the other does nothing.
    // It is a plain bool without a lock, so the handlers must call done on the view's own thread.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [pending, socket, answered](int status, const QJsonObject &body) {
        if (*answered || !socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        *answered = true;
        ReplyJson(*pending, status, body);
    };
    // Only a request that was turned away gets an error status. One that was given up still
    // answers 200, with "ok" false in the body, so a client has to read the body.
    auto done = [answer](const RequestOutcome &outcome) {
        if (outcome.kind == RequestOutcome::Busy)
            return answer(HttpServiceUnavailable,
                          QJsonObject{{QStringLiteral("error"), outcome.message}});
        if (outcome.kind == RequestOutcome::Refused || outcome.kind == RequestOutcome::Forbidden)
            return answer(outcome.kind == RequestOutcome::Forbidden ? HttpForbidden
                                                                    : HttpBadRequest,
                          QJsonObject{{QStringLiteral("error"), outcome.message}});
        answer(HttpOk, OutcomeJson(outcome));
    };
    // A 504 does not cancel anything: the handler is not told, and a write may still reach the
    // station afterwards. With this as context, the timer does not fire once the view is gone.
    QTimer::singleShot(options_.requestTimeoutMs, this, [answer] {
        answer(HttpGatewayTimeout,
               QJsonObject{
                   {QStringLiteral("error"), QStringLiteral("the host gave no answer in time")}});
    });
    // The timer is already set, and done works even if the handler calls it before returning. The
    // handler may keep copies of done, as they share one responder and one answered flag.
    if (isWrite)
        writeHandler_(body.name, body.value, done);
    else
        readHandler_(body.name, done);
}

} // namespace web
