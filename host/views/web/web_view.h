// The web view: an HTTP server inside the host tool that serves a page and a
// small API, and pushes every snapshot and exchange event to the page over a
// WebSocket. It knows nothing of the driver: the app feeds it JSON values
// (the same objects as the --json lines, exchange events, the poll plan) and
// answers writes and one-shot reads through handlers it sets. Everything runs
// on the thread that owns the view (the Qt event loop of the app).
//
// Wiring it into an app:
//
//     web::WebViewOptions o;                    // from --http, --http-token, --http-host,
//     --allow-writes web::WebView view(o); if (!view.start(&error)) ...              // report and
//     stop print(view.url());                        // the one line that shows the token
//     view.setPlan(planJson);
//     view.setWriteHandler([&](const QString &name, const QJsonValue &value, auto done) {
//         // check as --write does; done(RequestOutcome::refused(why)) at once,
//         // or queue it and call done(ended()) / done(givenUp(why)) when it ends
//     });
//     // on each scan and exchange, on the view's thread:
//     view.publishSnapshot(snapshotJson);       // the --json line object
//     view.publishExchange(exchangeJson);       // station, request, reply, outcome, duration_us,
//     time, meaning
#ifndef ORVEX_WEB_VIEW_H
#define ORVEX_WEB_VIEW_H

#include "views/web/web_guard.h"
#include "views/web/web_listener.h"
#include "views/web/web_metrics.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <deque>
#include <functional>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QWebSocket;

namespace web {
class PushClient;
}

namespace web {

struct WebViewOptions {
    QHostAddress bindAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;         // 0: any free port; WebView::port() tells which
    QString token;            // empty: none for a loopback bind, a random one otherwise
    QStringList allowedHosts; // extra names the Host header may carry
    bool allowWrites = false; // without it POST /api/write and /api/read answer 403
    // A write or read the app has not answered by then is answered 504, so a
    // lost completion never leaves a client waiting for good.
    int requestTimeoutMs = 30000;
    QString lineName;                         // the line label of the value gauges
    int metricsValues = DefaultMetricsValues; // variables with a gauge in /metrics
    ConnectionLimits limits; // connections, their timeouts and the descriptors kept free
};

// How a write or one-shot read the app was handed ended.
struct RequestOutcome {
    enum Kind {
        Ended,      // the request went out and ended well (value: what was read)
        Refused,    // the app would not send it: unknown name, bad value (HTTP 400)
        Forbidden,  // the variable is read only (HTTP 403)
        GivenUp,    // it went out but the driver gave it up (message: why)
        Busy,       // the app's queue is full: try again later (HTTP 503)
        Superseded, // a later write to the same variable went out in its place
    };
    Kind kind = Ended;
    QString message;
    QJsonValue value; // the value read, for a one-shot read

    static RequestOutcome ended(const QJsonValue &value = QJsonValue())
    {
        return {Ended, QString(), value};
    }
    static RequestOutcome refused(const QString &why) { return {Refused, why, QJsonValue()}; }
    static RequestOutcome forbidden(const QString &why) { return {Forbidden, why, QJsonValue()}; }
    static RequestOutcome givenUp(const QString &why) { return {GivenUp, why, QJsonValue()}; }
    static RequestOutcome busy(const QString &why) { return {Busy, why, QJsonValue()}; }
    static RequestOutcome superseded(const QString &why) { return {Superseded, why, QJsonValue()}; }
};
using WriteOutcome = RequestOutcome;

// The app checks the value as --write does and calls done exactly once, on
// the view's thread, when the write has ended (or at once when it refuses).
using WriteHandler = std::function<void(const QString &name, const QJsonValue &value,
                                        std::function<void(RequestOutcome)> done)>;
using ReadHandler =
    std::function<void(const QString &name, std::function<void(RequestOutcome)> done)>;

// Where the page opens its WebSocket. Every message is a JSON object's
// text, in text frames; a client that opens the path with ?frames=binary is
// sent the same UTF-8 text in binary frames instead, which spares the server
// the text's conversion to UTF-16 and back (tens of megabytes a snapshot for
// a large plant). frames=text asks for the default.
extern const char WebSocketPath[];

// Exchanges kept for a page that opens later.
constexpr int TraceDepth = 200;
// WebSocket clients served at once; further ones are closed at once.
constexpr int MaxWebSocketClients = 64;

class WebView : public QObject {
    Q_OBJECT
public:
    explicit WebView(WebViewOptions options, QObject *parent = nullptr);
    ~WebView() override;

    // Listens; false with a reason when the address or port cannot be bound.
    bool start(QString *error);

    quint16 port() const { return rule_.port; }
    // The token every request must carry, empty when none is needed.
    QString token() const { return token_; }
    // The address to open: with ?token= when a token is needed.
    QUrl url() const;

    void publishSnapshot(const QJsonObject &snapshot);
    // The same from the object's text, written once by the feeder for every
    // output: summary holds what the view reads of it ("scan", "elapsed_s",
    // "stats"), so the text itself is only passed on, never parsed.
    void publishSnapshotText(const QByteArray &json, const QJsonObject &summary);
    // The same with the text written only when something needs it: a push
    // to a client, /api/snapshot or /metrics (then once, for all of them). A
    // large plant's text is tens of megabytes, and with no page open and no
    // scrape it is never written at all.
    using SnapshotWriter = std::function<QByteArray()>;
    void publishSnapshotLazily(SnapshotWriter write, const QJsonObject &summary);
    void publishExchange(const QJsonObject &exchange);
    // An exchange counted in /metrics but neither pushed nor kept for the
    // trace: what a feeder passes on when more come than a page can follow.
    void countExchange(const QJsonObject &exchange) { metrics_.addUnpushedExchange(exchange); }
    // Series /metrics gives after the line's own (text format, one call per request).
    void setExtraMetrics(std::function<QString()> extra) { metrics_.setExtra(std::move(extra)); }
    void setPlan(const QJsonObject &plan);

    void setWriteHandler(WriteHandler handler) { writeHandler_ = std::move(handler); }
    void setReadHandler(ReadHandler handler) { readHandler_ = std::move(handler); }
    // POST /api/reload: true with what the reload does, false with why it
    // was refused. Served only when the view has a token.
    using ReloadHandler = std::function<bool(QString *message)>;
    void setReloadHandler(ReloadHandler handler) { reloadHandler_ = std::move(handler); }

    int webSocketClients() const { return int(clients_.size()); }
    // The largest send backlog among the WebSocket clients, in bytes.
    qint64 largestPushBacklog() const;
    // HTTP connections open now (WebSockets included).
    int openConnections() const;

private:
    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    bool admitted(const QHttpServerRequest &request, QHttpServerResponder &responder) const;
    bool tokenMatches(const QByteArray &given) const;
    void serveFile(const QString &path, const QHttpServerRequest &request,
                   QHttpServerResponder &responder) const;
    void serveRequest(const QHttpServerRequest &request, QHttpServerResponder &&responder,
                      bool isWrite);
    void acceptWebSockets();
    QString webSocketRefusal(const QHttpServerRequest &request) const;
    void broadcast(const char *type, const QJsonObject &data);
    void dropClient(QWebSocket *socket);
    void broadcastText(const char *type, const QByteArray &dataJson);
    // {"data":...,"type":...}, the keys in the order QJsonDocument writes them.
    static QByteArray Message(const char *type, const QByteArray &dataJson);
    void broadcastMessage(const char *type, const QByteArray &message);

    WebViewOptions options_;
    HostRule rule_;
    QString token_;
    std::unique_ptr<QHttpServer> server_;
    std::vector<std::unique_ptr<PushClient>> clients_;
    Listener *listener_ = nullptr;
    // The latest snapshot's JSON text: the pushed message it is in (one copy
    // for the clients and the API both), and where in it the object is.
    QByteArray snapshotHolder_ = QByteArrayLiteral("{}");
    qsizetype snapshotAt_ = 0;
    qsizetype snapshotLength_ = 2;
    SnapshotWriter unwritten_; // the latest snapshot's, until its text is needed
    void keepSnapshotText(const QByteArray &json);
    void writeSnapshotText();
    QByteArray snapshotJson()
    {
        writeSnapshotText();
        return snapshotHolder_.mid(snapshotAt_, snapshotLength_);
    }
    QJsonObject plan_;
    std::deque<QJsonObject> trace_;
    Metrics metrics_;
    WriteHandler writeHandler_;
    ReadHandler readHandler_;
    ReloadHandler reloadHandler_;
};

} // namespace web

#endif
