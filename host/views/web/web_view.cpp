#include "views/web/web_view.h"

#include "views/web/log_limiter.h"
#include "views/web/push_client.h"
#include "views/web/web_listener.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtHttpServer/QHttpServer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>
#include <QtHttpServer/QHttpServerRouterRule>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QTcpServer>
#include <QtWebSockets/QWebSocket>

#include <algorithm>
#include <utility>

namespace web {

namespace {

QStringList LowerCase(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out.append(n.trimmed().toLower());
    return out;
}

// The route of WebSocket upgrades, matching only those admitted.
class UpgradeRule : public QHttpServerRouterRule {
public:
    using Admit = std::function<bool(const QHttpServerRequest &)>;
    UpgradeRule(const QString &path, Admit admit, RouterHandler handler)
        : QHttpServerRouterRule(path, QHttpServerRequest::Method::Get, std::move(handler)),
          admit_(std::move(admit))
    {
    }

protected:
    bool matches(const QHttpServerRequest &request, QRegularExpressionMatch *match) const override
    {
        // A plain GET of the path is no upgrade: it falls through to the
        // dispatcher, which says so, instead of matching a handler that
        // leaves the answer to the WebSocket server.
        const bool upgrade = request.value("upgrade").toLower() == "websocket";
        return upgrade && QHttpServerRouterRule::matches(request, match) && admit_(request);
    }

private:
    Admit admit_;
};

} // namespace

const char WebSocketPath[] = "/ws";

namespace {

constexpr char MessageHead[] = "{\"data\":";
constexpr char FramesKey[] = "frames"; // of the WebSocket address's query

// The frames a client asked for in its WebSocket address; false when the
// value names none.
bool FramesAsked(const QUrlQuery &query, PushClient::Frames *frames)
{
    const QString asked = query.queryItemValue(QLatin1String(FramesKey));
    *frames =
        asked == QLatin1String("binary") ? PushClient::Frames::Binary : PushClient::Frames::Text;
    return asked.isEmpty() || asked == QLatin1String("text") || asked == QLatin1String("binary");
}

} // namespace

WebView::WebView(WebViewOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
    metrics_.values().setLine(options_.lineName);
    metrics_.values().setLimit(options_.metricsValues);
    rule_.bound = options_.bindAddress;
    rule_.names = LowerCase(options_.allowedHosts);
    token_ = options_.token;
    if (token_.isEmpty() && !options_.bindAddress.isLoopback())
        token_ = RandomToken();
}

WebView::~WebView()
{
    // A socket says "disconnected" while it is destroyed; the list it would
    // be looked up in is being torn down by then.
    for (const auto &client : clients_)
        client->socket()->disconnect(this);
    clients_.clear();
}

bool WebView::start(QString *error)
{
    LimitClientCausedLogging();
    server_ = std::make_unique<QHttpServer>();
    // Every path goes through one dispatcher, so each request meets the same
    // Host and token checks before anything (even "not found") is answered;
    // QHttpServer in Qt 6.4 has no hook that runs before its routes.
    server_->setMissingHandler(
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            dispatch(request, std::move(responder));
        });
    // Qt 6.4 hands an upgrade to its WebSocket server only when a route
    // matches it; this one matches only admitted upgrades, so the others fall
    // through to the dispatcher and get their refusal as an HTTP answer.
    server_->route<UpgradeRule>(
        QString::fromLatin1(WebSocketPath),
        [this](const QHttpServerRequest &r) { return webSocketRefusal(r).isEmpty(); },
        [](const QHttpServerRequest &, QHttpServerResponder &&) {});
    connect(server_.get(), &QHttpServer::newWebSocketConnection, this, &WebView::acceptWebSockets);
    auto *listener = new Listener(options_.limits, server_.get());
    listener_ = listener;
    if (!listener->listen(options_.bindAddress, options_.port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(options_.bindAddress.toString())
                     .arg(options_.port)
                     .arg(listener->errorString());
        server_.reset();
        return false;
    }
    server_->bind(listener);
    const quint16 bound = listener->serverPort();
    rule_.port = quint16(bound);
    return true;
}

QUrl WebView::url() const
{
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    const QHostAddress &a = options_.bindAddress;
    const bool wildcard =
        a == QHostAddress::Any || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6;
    u.setHost(wildcard ? QStringLiteral("127.0.0.1") : a.toString());
    u.setPort(rule_.port);
    u.setPath(QStringLiteral("/"));
    if (!token_.isEmpty())
        u.setQuery(QStringLiteral("token=") + token_);
    return u;
}

void WebView::publishSnapshot(const QJsonObject &snapshot)
{
    publishSnapshotText(QJsonDocument(snapshot).toJson(QJsonDocument::Compact), snapshot);
}

void WebView::publishSnapshotText(const QByteArray &json, const QJsonObject &summary)
{
    metrics_.addSnapshot(summary);
    unwritten_ = nullptr;
    keepSnapshotText(json);
}

void WebView::publishSnapshotLazily(SnapshotWriter write, const QJsonObject &summary)
{
    metrics_.addSnapshot(summary);
    unwritten_ = std::move(write);
    if (!clients_.empty())
        writeSnapshotText();
}

void WebView::writeSnapshotText()
{
    if (!unwritten_)
        return;
    const SnapshotWriter write = std::exchange(unwritten_, nullptr);
    keepSnapshotText(write());
}

void WebView::keepSnapshotText(const QByteArray &json)
{
    if (clients_.empty()) {
        snapshotHolder_ = json;
        snapshotAt_ = 0;
    } else {
        // The text of a large plant is tens of megabytes: kept once, in the
        // message the clients are sent.
        snapshotHolder_ = Message("snapshot", json);
        snapshotAt_ = qsizetype(qstrlen(MessageHead));
        broadcastMessage("snapshot", snapshotHolder_);
    }
    snapshotLength_ = json.size();
    metrics_.values().addSnapshotText(snapshotHolder_, snapshotAt_, snapshotLength_);
}

void WebView::publishExchange(const QJsonObject &exchange)
{
    trace_.push_back(exchange);
    while (trace_.size() > size_t(TraceDepth))
        trace_.pop_front();
    metrics_.addExchange(exchange);
    broadcast("exchange", exchange);
}

void WebView::setPlan(const QJsonObject &plan)
{
    plan_ = plan;
    broadcast("plan", plan);
}

void WebView::broadcast(const char *type, const QJsonObject &data)
{
    if (clients_.empty())
        return;
    broadcastText(type, QJsonDocument(data).toJson(QJsonDocument::Compact));
}

QByteArray WebView::Message(const char *type, const QByteArray &dataJson)
{
    QByteArray message;
    message.reserve(dataJson.size() + 32);
    message.append(MessageHead).append(dataJson).append(",\"type\":\"").append(type).append("\"}");
    return message;
}

void WebView::broadcastText(const char *type, const QByteArray &dataJson)
{
    if (clients_.empty())
        return;
    broadcastMessage(type, Message(type, dataJson));
}

void WebView::broadcastMessage(const char *type, const QByteArray &message)
{
    const std::string kind(type);
    const PushClient::Kind k = kind == "snapshot" ? PushClient::Kind::Snapshot
                               : kind == "plan"   ? PushClient::Kind::Plan
                                                  : PushClient::Kind::Exchange;
    const PushMessage shared(message);
    for (const auto &client : clients_)
        client->send(k, shared);
}

qint64 WebView::largestPushBacklog() const
{
    qint64 largest = 0;
    for (const auto &client : clients_)
        largest = std::max(largest, client->backlog());
    return largest;
}

int WebView::openConnections() const
{
    return listener_ ? listener_->open() : 0;
}

void WebView::dropClient(QWebSocket *socket)
{
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [socket](const auto &c) { return c->socket() == socket; });
    if (it == clients_.end())
        return;
    // Deleted once the socket's own signal has returned.
    (*it)->deleteLater();
    it->release();
    clients_.erase(it);
}

// Why a WebSocket upgrade is refused, empty when it is not. Judged on the
// upgrade request itself, so a refused client gets a plain HTTP answer and
// never reaches the WebSocket server.
QString WebView::webSocketRefusal(const QHttpServerRequest &request) const
{
    if (!HostAllowed(request.value("host"), rule_))
        return QStringLiteral("unknown Host");
    // A page on another site may open a WebSocket here too (browsers send its
    // Origin but do not stop it), so the Origin must be this server's own.
    const QByteArray origin = request.value("origin");
    if (!origin.isEmpty() && !SameOrigin(origin, request.value("host")))
        return QStringLiteral("Origin must be this server");
    if (!token_.isEmpty() &&
        !tokenMatches(RequestToken(request.value("authorization"), request.value("cookie"))))
        return QStringLiteral("token required");
    if (int(clients_.size()) >= MaxWebSocketClients)
        return QStringLiteral("too many clients");
    PushClient::Frames frames;
    if (!FramesAsked(request.query(), &frames))
        return QStringLiteral("frames must be text or binary");
    return QString();
}

void WebView::acceptWebSockets()
{
    while (server_->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = server_->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        // Upgrades already admitted may arrive together; the limit holds.
        if (int(clients_.size()) >= MaxWebSocketClients) {
            QWebSocket *closing = socket.release();
            connect(closing, &QWebSocket::disconnected, closing, &QObject::deleteLater);
            PushClient::CloseForPolicy(closing, QStringLiteral("too many clients"));
            continue;
        }
        QWebSocket *client = socket.get();
        // Queued: a client may close while a broadcast walks the list.
        connect(
            client, &QWebSocket::disconnected, this, [this, client] { dropClient(client); },
            Qt::QueuedConnection);
        // Admitted, so the frames asked for are known ones.
        PushClient::Frames frames;
        FramesAsked(QUrlQuery(client->requestUrl()), &frames);
        clients_.push_back(std::make_unique<PushClient>(std::move(socket), frames));
    }
}

bool WebView::tokenMatches(const QByteArray &given) const
{
    return SameSecret(given, token_.toUtf8());
}

} // namespace web
