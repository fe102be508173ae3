// The web view's HTTP API, WebSocket push and /metrics, against its real
// server on a loopback port, fed by the synthetic source.
#include "http_client.h"
#include "synthetic_source.h"
#include "views/web/web_guard.h"
#include "views/web/web_metrics.h"
#include "views/web/web_view.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Drives a running web view from outside over HTTP and WebSocket, and compares its answers with
// what a hand-stepped source published or recorded. The usual fixture starts a view and publishes
// scan 1 before the test body runs, so later scan numbers count from there. Many tests are tables
// run against one shared view, and in the write table a late row relies on a value left by an
// earlier one. A WebSocket client has to be counted by the view before the next tick, or it would
// miss what that tick publishes. The metrics tests parse the exposition text back and look samples
// up by their exact labels.
QByteArray Host(quint16 port)
{
    return "127.0.0.1:" + QByteArray::number(port);
}
// The origin that a browser would send from the view's own page. Scheme, host and port all count:
// the write table expects a 403 for the same address with another port.
QByteArray Origin(quint16 port)
{
    return "http://" + Host(port);
}

// A view on a loopback port with the synthetic source stepped by hand.
struct Served {
    // The tick at the end publishes scan 1, so a request sent at once already finds a snapshot and
    // exchanges. The source gets 0 as its tick length because the tests step it themselves, which
    // keeps scan numbers and message counts exact.
    explicit Served(web::WebViewOptions options = {}) : view(std::move(options)), source(&view, 0)
    {
        QString error;
        // A failed start is only recorded here, since a constructor cannot use the ASSERT macros.
        // A test that wants a clear message asserts started itself; in the others a failed start
        // shows up as failing requests.
        started = view.start(&error);
        source.tick();
    }
    quint16 port() const { return view.port(); }
    // Declared before the source, which holds a pointer to it: members are built in this order and
    // destroyed in reverse, so the view outlives the source.
    web::WebView view;
    SyntheticSource source;
    bool started = false;
};

// The default options leave writes off, as the allow_writes value in /api/config shows, so each
// test that expects a write to be carried out has to start from these.
web::WebViewOptions Writable()
{
    web::WebViewOptions o;
    o.allowWrites = true;
    return o;
}

TEST(WebViewRoutes, ServesPageFilesAndApi)
{
    Served s;
    ASSERT_TRUE(s.started);
    struct Case {
        const char *method;
        const char *path;
        int status;
        const char *contentType;
        const char *contains;
    };
    // The rows tell apart three kinds of refusal: an unknown path gives 404, a known path with the
    // wrong method gives 405, and /ws fetched without the upgrade headers gives 400 with a JSON
    // explanation.
    const Case cases[] = {
        {"GET", "/", 200, "text/html", "<table id=\"variables\">"},
        {"GET", "/app.js", 200, "text/javascript", "new WebSocket"},
        {"GET", "/style.css", 200, "text/css", "@media"},
        {"GET", "/vendor/uPlot.iife.min.js", 200, "text/javascript", "uPlot"},
        {"GET", "/api/snapshot", 200, "application/json", "\"counter\""},
        {"GET", "/api/plan", 200, "application/json", "\"requests\""},
        {"GET", "/api/exchanges", 200, "application/json", "\"duration_us\""},
        {"GET", "/api/config", 200, "application/json", "\"allow_writes\":false"},
        {"GET", "/metrics", 200, "text/plain; version=0.0.4",
         "# TYPE orvex_exchanges_total counter"},
        {"GET", "/web_view.cpp", 404, "application/json", "not found"},
        {"GET", "/vendor/../index.html", 200, "text/html",
         "<table"}, // the client folds the dots away
        {"GET", "/ws", 400, "application/json", "WebSocket upgrade expected"},
        {"POST", "/api/snapshot", 405, "application/json", "method not allowed"},
        {"DELETE", "/", 405, "application/json", "method not allowed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Answer a = Send(c.method, s.port(), QString::fromLatin1(c.path));
        EXPECT_EQ(a.status, c.status);
        // Compared as a prefix, so that a parameter such as a charset may follow the media type.
        EXPECT_TRUE(a.headers.value("content-type").startsWith(c.contentType))
            << a.headers.value("content-type").constData();
        EXPECT_TRUE(a.body.contains(c.contains)) << a.body.left(200).constData();
        // Checked on every row, errors included: without this header a browser may guess a type
        // other than the declared one.
        EXPECT_EQ(a.headers.value("x-content-type-options"), "nosniff");
    }
}

TEST(WebViewRoutes, SnapshotIsTheLatestPublished)
{
    Served s;
    s.source.tick();
    s.source.tick();
    const QJsonObject snap = Send("GET", s.port(), QStringLiteral("/api/snapshot")).json();
    // One tick in the fixture and two here make scan 3. The counter is also 3, as station 1 has
    // been read in each of these scans.
    EXPECT_EQ(snap.value(QLatin1String("scan")).toInt(), 3);
    const QJsonArray vars = snap.value(QLatin1String("variables")).toArray();
    ASSERT_EQ(vars.size(), 6);
    // The variables are looked up by position, so the order in which the source lists them is part
    // of what this test and the write test rely on.
    const QJsonObject counter = vars.at(0).toObject();
    EXPECT_EQ(counter.value(QLatin1String("name")).toString(), QStringLiteral("counter"));
    EXPECT_EQ(counter.value(QLatin1String("value")).toInt(), 3);
    EXPECT_EQ(counter.value(QLatin1String("quality")).toString(), QStringLiteral("good"));
    EXPECT_TRUE(
        snap.value(QLatin1String("stats")).toObject().value(QLatin1String("stations")).isArray());
    // The trace keeps the newest exchanges only.
    for (int i = 0; i < web::TraceDepth; ++i)
        s.source.tick();
    // Each tick adds two exchanges, so by now 2 * TraceDepth + 6 have been published, and only
    // TraceDepth of them may come back.
    const QJsonArray trace = Send("GET", s.port(), QStringLiteral("/api/exchanges"))
                                 .json()
                                 .value(QLatin1String("exchanges"))
                                 .toArray();
    EXPECT_EQ(trace.size(), web::TraceDepth);
}

TEST(WebViewWrites, OutcomesOfWritesAndReads)
{
    Served s(Writable());
    const quint16 port = s.port();
    // The headers of a request that passes the content type and origin checks. Rows that use them
    // can fail only for what is in their body or their name, while the other rows change one
    // header at a time.
    const Headers good = {{"Content-Type", "application/json"}, {"Origin", Origin(port)}};
    struct Case {
        const char *label;
        const char *path;
        QByteArray body;
        Headers headers;
        int status;
        const char *contains;
        // True when the row adds an entry to the source's writes(). The one-shot read is answered
        // 200 and still has false here, because reads are not recorded there.
        bool reachesHandler;
    };
    // The order of the rows matters. The first row sets setpoint to 12 and the charset row sets it
    // to 5, so the later one-shot read expects 5. A write that the station never confirms is still
    // answered 200, with the failure told in the body, whereas 400, 403, 415 and 503 mean that the
    // request was not taken at all.
    const Case cases[] = {
        {"accepted write", "/api/write", R"({"name":"setpoint","value":12})", good, 200,
         "\"ok\":true", true},
        {"given up", "/api/write", R"({"name":"far_away","value":3})", good, 200,
         "station 2: no reply", true},
        {"unknown name", "/api/write", R"({"name":"nothing","value":1})", good, 400,
         "no variable named", false},
        {"queue full", "/api/write", R"({"name":"queued_out","value":1})", good, 503, "queue full",
         false},
        {"read-only variable", "/api/write", R"({"name":"inputs","value":1})", good, 400,
         "cannot be written", false},
        {"bad value", "/api/write", R"({"name":"setpoint","value":"abc"})", good, 400,
         "not an int16", false},
        {"bad JSON", "/api/write", R"({"name":"setpoint",)", good, 400, "not a JSON object", false},
        {"JSON not an object", "/api/write", R"([1,2])", good, 400, "not a JSON object", false},
        {"no value", "/api/write", R"({"name":"setpoint"})", good, 400, "is missing", false},
        {"no name", "/api/write", R"({"value":1})", good, 400, "must be a non-empty string", false},
        {"no Origin",
         "/api/write",
         R"({"name":"setpoint","value":1})",
         {{"Content-Type", "application/json"}},
         403,
         "Origin",
         false},
        {"foreign Origin",
         "/api/write",
         R"({"name":"setpoint","value":1})",
         {{"Content-Type", "application/json"}, {"Origin", "http://evil.example"}},
         403,
         "Origin",
         false},
        {"Origin on another port",
         "/api/write",
         R"({"name":"setpoint","value":1})",
         {{"Content-Type", "application/json"}, {"Origin", "http://127.0.0.1:1"}},
         403,
         "Origin",
         false},
        {"form post",
         "/api/write",
         "name=setpoint&value=1",
         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", Origin(port)}},
         415,
         "application/json",
         false},
        {"text/plain",
         "/api/write",
         R"({"name":"setpoint","value":1})",
         {{"Content-Type", "text/plain"}, {"Origin", Origin(port)}},
         415,
         "application/json",
         false},
        {"charset parameter",
         "/api/write",
         R"({"name":"setpoint","value":5})",
         {{"Content-Type", "application/json; charset=utf-8"}, {"Origin", Origin(port)}},
         200,
         "\"ok\":true",
         true},
        {"one-shot read", "/api/read", R"({"name":"setpoint"})", good, 200, "\"value\":5", false},
        {"read of unknown", "/api/read", R"({"name":"nothing"})", good, 400, "no variable named",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The list of writes grows over the whole table, so each row is judged by the difference
        // and not by the total.
        const int before = s.source.writes().size();
        const Answer a = Send("POST", port, QString::fromLatin1(c.path), c.headers, c.body);
        EXPECT_EQ(a.status, c.status);
        EXPECT_TRUE(a.body.contains(c.contains)) << a.body.constData();
        EXPECT_EQ(s.source.writes().size() - before, c.reachesHandler ? 1 : 0);
    }
    // The last accepted write to setpoint was the 5 of the charset row. The refused rows that
    // carried a 1 for the same variable have left no trace.
    EXPECT_EQ(s.source.setpoint(), 5.0);
    // The next snapshot shows the written value.
    s.source.tick();
    const QJsonArray vars = Send("GET", port, QStringLiteral("/api/snapshot"))
                                .json()
                                .value(QLatin1String("variables"))
                                .toArray();
    // Index 2 is setpoint, after counter and wave. The tick above is needed because a snapshot
    // holds the values as they were when it was published.
    EXPECT_EQ(vars.at(2).toObject().value(QLatin1String("value")).toDouble(), 5.0);
}

TEST(WebViewWrites, RefusedWithoutAllowWrites)
{
    Served s;
    // Content type and origin are both right, so the missing permission is the only ground left
    // for the 403. One-shot reads fall under the same option as writes.
    const Headers good = {{"Content-Type", "application/json"}, {"Origin", Origin(s.port())}};
    for (const char *path : {"/api/write", "/api/read"}) {
        SCOPED_TRACE(path);
        const Answer a = Send("POST", s.port(), QString::fromLatin1(path), good,
                              R"({"name":"setpoint","value":1})");
        EXPECT_EQ(a.status, 403);
        EXPECT_TRUE(a.body.contains("--allow-writes"));
    }
    EXPECT_TRUE(s.source.writes().isEmpty());
}

TEST(WebViewWrites, AnswerToAClosedConnectionIsDropped)
{
    // The client gives up before the write ends; the late completion must not
    // write to the connection that is gone.
    Served s(Writable());
    {
        // The manager and its connection live only in this block, so the client side is gone
        // before the late completion is due.
        QNetworkAccessManager nam;
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/write").arg(s.port())));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Origin", Origin(s.port()));
        QNetworkReply *reply = nam.post(request, QByteArray(R"({"name":"far_away","value":1})"));
        // The abort has to come after the source has recorded the write. Any earlier and the
        // request might never get that far, leaving no late completion to test.
        ASSERT_TRUE(WaitFor([&] { return s.source.writes().size() == 1; }));
        reply->abort();
        delete reply;
    }
    // The wait runs the event loop instead of sleeping, because the delayed completion and the
    // sockets on this thread are served by that loop. A plain sleep would hold the completion back
    // until after the check below.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit); // past the give-up delay
    loop.exec();
    EXPECT_EQ(Send("GET", s.port(), QStringLiteral("/api/config")).status, 200);
}

TEST(WebViewWrites, UnansweredRequestTimesOut)
{
    web::WebViewOptions o = Writable();
    o.requestTimeoutMs = 100;
    Served s(o);
    std::function<void(web::RequestOutcome)> kept;
    // Replaces the handler that the source installed, so the request gets no answer from anyone.
    // The completion is moved out and kept so that the test can call it later, when the view has
    // already answered for itself.
    s.view.setWriteHandler(
        [&](const QString &, const QJsonValue &, std::function<void(web::RequestOutcome)> done) {
            kept = std::move(done); // never called in time
        });
    // The request is valid in every respect, so it reaches the handler and then waits. The 504
    // comes from the view's own timer after the 100 ms set above.
    const Answer a = Send("POST", s.port(), QStringLiteral("/api/write"),
                          {{"Content-Type", "application/json"}, {"Origin", Origin(s.port())}},
                          R"({"name":"setpoint","value":1})");
    EXPECT_EQ(a.status, 504);
    EXPECT_TRUE(a.body.contains("no answer in time"));
    // A completion after the timeout writes nothing more.
    ASSERT_TRUE(kept);
    // By now the request has had its one answer. The completion must find that out and do nothing,
    // and the request that follows shows that the view is still working.
    kept(web::RequestOutcome::ended());
    EXPECT_EQ(Send("GET", s.port(), QStringLiteral("/api/config")).status, 200);
}

TEST(WebViewSecurity, Token)
{
    web::WebViewOptions o;
    o.token = QStringLiteral("s3cret-token");
    Served s(o);
    const quint16 port = s.port();
    struct Case {
        const char *label;
        QString path;
        Headers headers;
        int status;
    };
    // The near misses differ in the case of the last letter or stop after a prefix, so neither a
    // case-insensitive nor a partial comparison would pass. The scheme word, in contrast, may be
    // in lower case. An unknown path without a token gives 401 and not 404, so an outsider cannot
    // learn which paths exist. The right cookie stands second in its header, which checks that the
    // whole list is searched.
    const Case cases[] = {
        {"none", QStringLiteral("/api/snapshot"), {}, 401},
        {"wrong bearer",
         QStringLiteral("/api/snapshot"),
         {{"Authorization", "Bearer s3cret-tokeN"}},
         401},
        {"prefix of the token",
         QStringLiteral("/api/snapshot"),
         {{"Authorization", "Bearer s3cret"}},
         401},
        {"right bearer",
         QStringLiteral("/api/snapshot"),
         {{"Authorization", "Bearer s3cret-token"}},
         200},
        {"bearer in lower case",
         QStringLiteral("/metrics"),
         {{"Authorization", "bearer s3cret-token"}},
         200},
        {"right cookie",
         QStringLiteral("/api/snapshot"),
         {{"Cookie", "a=b; orvex_token=s3cret-token"}},
         200},
        {"wrong cookie", QStringLiteral("/api/snapshot"), {{"Cookie", "orvex_token=nope"}}, 401},
        {"unknown path without token", QStringLiteral("/secret"), {}, 401},
        {"page without token", QStringLiteral("/"), {}, 401},
        {"wrong token link", QStringLiteral("/?token=nope"), {}, 401},
        {"token link", QStringLiteral("/?token=s3cret-token"), {}, 303},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const Answer a = Send("GET", port, c.path, c.headers);
        EXPECT_EQ(a.status, c.status);
        EXPECT_FALSE(a.body.contains("s3cret")) << "the token never appears in an answer body";
    }
    // The token link trades the token in the address for a cookie and redirects to the bare page,
    // so the token does not stay in the address bar. HttpOnly keeps the cookie from the page's
    // scripts, and SameSite=Strict keeps the browser from sending it along with requests that
    // other sites start.
    const Answer link = Send("GET", port, QStringLiteral("/?token=s3cret-token"));
    const QByteArray cookie = link.headers.value("set-cookie");
    EXPECT_TRUE(cookie.startsWith("orvex_token=s3cret-token;")) << cookie.constData();
    EXPECT_TRUE(cookie.contains("HttpOnly"));
    EXPECT_TRUE(cookie.contains("SameSite=Strict"));
    EXPECT_EQ(link.headers.value("location"), "/");
}

TEST(WebViewSecurity, NonLoopbackBindGetsARandomToken)
{
    web::WebViewOptions o;
    // Listening on every IPv4 address makes the view reachable from other machines, which is why
    // it makes up a token when none was given.
    o.bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    Served a(o);
    Served b(o);
    ASSERT_TRUE(a.started);
    // 32 hexadecimal digits of 4 bits each make 128 bits. Two views with the same options must
    // still differ, which rules out a token derived from the options.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(a.view.token()).hasMatch())
        << qPrintable(a.view.token());
    EXPECT_NE(a.view.token(), b.view.token());
    // The link offered to the user carries the token, as otherwise nobody could open a view whose
    // token was made up at the start.
    EXPECT_TRUE(a.view.url().query().contains(a.view.token()));
    EXPECT_EQ(Send("GET", a.port(), QStringLiteral("/api/snapshot")).status, 401);
    const QByteArray bearer = "Bearer " + a.view.token().toUtf8();
    EXPECT_EQ(
        Send("GET", a.port(), QStringLiteral("/api/snapshot"), {{"Authorization", bearer}}).status,
        200);
    // A loopback bind with no token given needs none.
    EXPECT_TRUE(Served().view.token().isEmpty());
}

TEST(WebViewSecurity, HostHeader)
{
    web::WebViewOptions o;
    // One name is given without a port and one with port 80, as the two follow different rules:
    // the first goes with the port the view is bound to, the second only with its own. The
    // capitals in the first check that names are compared without regard to case.
    o.allowedHosts = QStringList{QStringLiteral("Plant.Local"), QStringLiteral("proxy.local:80")};
    Served s(o);
    // The rows contain the bound port, which is known only once the view has started, so the table
    // has to be built after the fixture.
    const QByteArray port = QByteArray::number(s.port());
    struct Case {
        QByteArray host;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LOCALHOST:" + port, 200},
        {"[::1]:" + port, 200},
        {"plant.local:" + port, 200},
        {"evil.example:" + port, 400},    // a rebinding site's own name
        {"127.0.0.1:1", 400},             // another port
        {"127.0.0.1", 400},               // no port means 80
        {"192.0.2.1:" + port, 400},       // another address
        {"127.0.0.1:" + port + "x", 400}, // junk
        {"[::1:" + port, 400},
        {"proxy.local", 200}, // a name given with its port: port 80 implied
        {"proxy.local:80", 200},
        {"proxy.local:" + port, 400}, // not the port it was given with
        {"plant.local", 400},         // a name given alone goes with the bound port
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host.constData());
        EXPECT_EQ(Send("GET", s.port(), QStringLiteral("/api/snapshot"), {{"Host", c.host}}).status,
                  c.status);
    }
}

TEST(WebViewSecurity, OversizedBodyIsRefused)
{
    Served s(Writable());
    const Headers good = {{"Content-Type", "application/json"}, {"Origin", Origin(s.port())}};
    // One byte over the limit is enough for 413. The next request sends exactly the limit, all
    // spaces, and gets 400 because spaces are no JSON object; the different status shows that this
    // body got past the size check.
    const Answer big = Send("POST", s.port(), QStringLiteral("/api/write"), good,
                            QByteArray(web::MaxBodyBytes + 1, ' '));
    EXPECT_EQ(big.status, 413);
    // At the limit the body is read and judged as JSON.
    const Answer atLimit = Send("POST", s.port(), QStringLiteral("/api/write"), good,
                                QByteArray(web::MaxBodyBytes, ' '));
    EXPECT_EQ(atLimit.status, 400);
    EXPECT_TRUE(s.source.writes().isEmpty());
}

TEST(WebViewSecurity, DeclaredOversizedBodyIsRefusedBeforeItArrives)
{
    // The head declares 100 MB and only a few bytes follow: the answer must
    // come from the head alone, not after the server waited for the body.
    Served s(Writable());
    // A raw socket is used because an ordinary HTTP client would declare the true length of its
    // body. Here the head promises 100000000 bytes and 8 follow.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), s.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // There is no Origin header either, and the answer is still 413 and not 403: the size is
    // judged before the checks on the write itself.
    socket.write(
        "POST /api/write HTTP/1.1\r\nHost: " + Host(s.port()) +
        "\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n{\"name\":");
    QByteArray answer;
    // The answer may come in several pieces, so they are gathered until the blank line that ends
    // the head.
    ASSERT_TRUE(WaitFor([&] {
        answer += socket.readAll();
        return answer.contains("\r\n\r\n");
    })) << answer.constData();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.constData();
    // The connection cannot be used for another request, as the bytes still owed would be taken
    // for the start of the next one. It has to be closed after the answer.
    EXPECT_TRUE(WaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(s.source.writes().isEmpty());
    // The server goes on serving others.
    EXPECT_EQ(Send("GET", s.port(), QStringLiteral("/api/snapshot")).status, 200);
}

// ---- WebSocket --------------------------------------------------------------

// Every message as its JSON object, whichever frames it came in.
struct WsClient {
    // Empty arguments leave their header out altogether, which is not the same as sending it
    // empty: the admission test relies on a client with no Origin at all. The slots capture this,
    // so a client must not be moved or copied. That is why the vectors hold them by pointer.
    explicit WsClient(quint16 port, const QByteArray &cookie = QByteArray(),
                      const QByteArray &origin = QByteArray(), const QString &query = QString())
    {
        QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
        url.setQuery(query);
        QNetworkRequest request(url);
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &m) {
            ++textFrames;
            take(m.toUtf8());
        });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &m) {
            ++binaryFrames;
            take(m);
        });
        // Also set when the handshake is refused, so tests can wait for this flag whether or not
        // the client was ever admitted.
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(request);
    }
    // A message that cannot be parsed is still appended, as an empty object, and counted apart.
    // The number of messages thus stays equal to the number of frames, and a test can tell a
    // damaged message from a missing one.
    void take(const QByteArray &utf8)
    {
        QJsonParseError error;
        messages.append(QJsonDocument::fromJson(utf8, &error).object());
        if (error.error != QJsonParseError::NoError)
            ++unparsed;
    }
    // Tells whether a message of this type has come at some time, not whether it was the last one.
    bool has(const char *type) const
    {
        for (const QJsonObject &m : messages) {
            if (m.value(QLatin1String("type")).toString() == QLatin1String(type))
                return true;
        }
        return false;
    }
    QWebSocket socket;
    QList<QJsonObject> messages;
    int textFrames = 0;
    int binaryFrames = 0;
    int unparsed = 0;
    bool closed = false;
};

TEST(WebViewPush, SnapshotsAndExchangesReachTheClient)
{
    Served s;
    WsClient c(s.port());
    // Opening a socket only starts the handshake. Without this wait the tick could be published
    // before the view knows the client, and nothing would be pushed to it.
    ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == 1; }));
    s.source.tick();
    ASSERT_TRUE(WaitFor([&] { return c.has("snapshot") && c.has("exchange"); }));
    for (const QJsonObject &m : c.messages) {
        if (m.value(QLatin1String("type")).toString() == QLatin1String("snapshot")) {
            // The client joined after scan 1 and the only tick since was scan 2. A snapshot with
            // another number would mean that an older one was sent to the newcomer.
            EXPECT_EQ(
                m.value(QLatin1String("data")).toObject().value(QLatin1String("scan")).toInt(), 2);
        }
    }
    // Every exchange event is pushed: two per tick.
    const int before = c.messages.size();
    for (int i = 0; i < 10; ++i)
        s.source.tick();
    // Ten ticks with one snapshot and two exchanges each make 30 messages.
    ASSERT_TRUE(WaitFor([&] { return c.messages.size() - before == 30; }));
}

// A client takes text frames unless it asks for binary ones; the binary
// frames hold the same JSON, message for message, non-ASCII text included.
TEST(WebViewPush, FramesAsAsked)
{
    Served s;
    struct Case {
        const char *query;
        bool binary;
    };
    // The first row asks for nothing and must behave like the explicit request for text frames.
    const Case cases[] = {{"", false}, {"frames=text", false}, {"frames=binary", true}};
    std::vector<std::unique_ptr<WsClient>> clients;
    for (const Case &c : cases)
        clients.push_back(std::make_unique<WsClient>(s.port(), QByteArray(), QByteArray(),
                                                     QString::fromLatin1(c.query)));
    // All three have to be in before the first tick, since the messages of each client are later
    // compared with those of the first.
    ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == 3; }));
    s.source.tick();
    // The note holds characters of two and three bytes in UTF-8, so a binary frame written in
    // another encoding, or cut by characters instead of bytes, would not give back the same text.
    s.view.setPlan(QJsonObject{{QStringLiteral("note"), QStringLiteral("Füllstand 25 °C ≥ 1 €")}});
    s.source.tick();
    // That is 7 for each client. The snapshot published before they joined is not among them.
    const int expected = 2 * 3 + 1; // a snapshot and two exchanges a tick, and the plan
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [&](const auto &c) { return c->messages.size() == expected; });
    }));
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].query);
        const WsClient &c = *clients[i];
        EXPECT_EQ(c.binaryFrames, cases[i].binary ? expected : 0);
        EXPECT_EQ(c.textFrames, cases[i].binary ? 0 : expected);
        EXPECT_EQ(c.unparsed, 0);
        // Compares contents and order in one go. Parsed objects are compared and not the raw text,
        // so only the JSON has to agree between the two kinds of frames.
        EXPECT_EQ(c.messages, clients.front()->messages);
    }
    const auto plan =
        std::find_if(clients.back()->messages.cbegin(), clients.back()->messages.cend(),
                     [](const QJsonObject &m) {
                         return m.value(QLatin1String("type")).toString() == QLatin1String("plan");
                     });
    // The last client is the one that asked for binary frames, so the check below covers the text
    // that came as UTF-8 bytes.
    ASSERT_NE(plan, clients.back()->messages.cend());
    EXPECT_EQ(plan->value(QLatin1String("data")).toObject().value(QLatin1String("note")),
              QStringLiteral("Füllstand 25 °C ≥ 1 €"));

    // Frames of another kind are refused at the handshake, and said so
    // without the upgrade.
    WsClient odd(s.port(), QByteArray(), QByteArray(), QStringLiteral("frames=utf16"));
    ASSERT_TRUE(WaitFor([&] { return odd.closed; }));
    EXPECT_EQ(s.view.webSocketClients(), 3);
    // A plain request that would be admitted is answered 400, asking for the upgrade. One that
    // would be refused gets 403 with the reason, which a client cannot easily read from a failed
    // handshake.
    const Answer why = Send("GET", s.port(), QStringLiteral("/ws?frames=utf16"));
    EXPECT_EQ(why.status, 403);
    EXPECT_TRUE(why.body.contains("frames must be text or binary")) << why.body.constData();
}

TEST(WebViewPush, AdmissionOfWebSockets)
{
    web::WebViewOptions o;
    o.token = QStringLiteral("tok");
    Served s(o);
    struct Case {
        const char *label;
        QByteArray cookie;
        QByteArray origin;
        bool admitted;
    };
    // The token travels in the cookie because a browser's WebSocket cannot set an Authorization
    // header. A missing Origin is accepted, as clients other than browsers send none, but a
    // foreign one is refused even with the right token: a browser may attach the cookie to a
    // connection that another site's page opened.
    const Case cases[] = {
        {"no token", {}, {}, false},
        {"wrong token", "orvex_token=bad", {}, false},
        {"right token", "orvex_token=tok", {}, true},
        {"right token, own origin", "orvex_token=tok", Origin(s.port()), true},
        {"right token, foreign origin", "orvex_token=tok", "http://evil.example", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        WsClient client(s.port(), c.cookie, c.origin);
        if (c.admitted) {
            ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == 1; }));
            s.source.tick();
            EXPECT_TRUE(WaitFor([&] { return client.has("snapshot"); }));
            client.socket.close();
            // The view has to notice the departure before the next row starts, because each row
            // expects to count from zero clients.
            ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == 0; }));
        } else {
            ASSERT_TRUE(WaitFor([&] { return client.closed; }));
            // UnknownSocketError is what a socket reports while no error has occurred, so any
            // other value shows that the connection ended with a failure.
            EXPECT_NE(client.socket.error(), QAbstractSocket::UnknownSocketError)
                << "refused at the handshake";
            EXPECT_EQ(s.view.webSocketClients(), 0);
        }
    }
}

TEST(WebViewPush, ClientBeyondTheLimitIsRefused)
{
    // All clients come from one address here, which the cap per peer would
    // stop first.
    web::WebViewOptions o;
    // The room for 8 more lets the extra client, its successor and the plain request connect at
    // all, so that the limit on WebSocket clients is what refuses them.
    o.limits.perPeer = web::MaxWebSocketClients + 8;
    Served s(o);
    std::vector<std::unique_ptr<WsClient>> clients;
    for (int i = 0; i < web::MaxWebSocketClients; ++i)
        clients.push_back(std::make_unique<WsClient>(s.port()));
    // The view must be exactly full here. If the extra client came while some of these were still
    // shaking hands, it could take one of their places.
    ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == web::MaxWebSocketClients; }));
    WsClient extra(s.port());
    ASSERT_TRUE(WaitFor([&] { return extra.closed; }));
    EXPECT_EQ(s.view.webSocketClients(), web::MaxWebSocketClients);
    // Without the upgrade headers the same path says why.
    const Answer why = Send("GET", s.port(), QString::fromLatin1(web::WebSocketPath));
    EXPECT_EQ(why.status, 403);
    EXPECT_TRUE(why.body.contains("too many clients"));
    // A place that frees up is given to the next one.
    clients.front()->socket.close();
    // The place becomes free only when the view has seen the close. A client that connects before
    // that would still find the view full.
    ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == web::MaxWebSocketClients - 1; }));
    WsClient next(s.port());
    ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == web::MaxWebSocketClients; }));
    EXPECT_FALSE(next.closed);
}

// A snapshot's text written only when something needs it: once, and only
// for the latest one.
TEST(WebViewPush, LazySnapshotTextIsWrittenOnceWhenNeeded)
{
    web::WebViewOptions o;
    // Lets /metrics export variable values. They are found only in the snapshot's text, which
    // makes /metrics one of the readers that cause it to be written.
    o.metricsValues = 1;
    // The view is used without the synthetic source, so that nothing but this test publishes and
    // each writing of a text can be counted.
    web::WebView view(o);
    QString error;
    ASSERT_TRUE(view.start(&error)) << qPrintable(error);
    QMap<int, int> written; // scan: times its text was written
    const auto publish = [&](int scan) {
        const QJsonObject summary{{QStringLiteral("scan"), scan}};
        // The view keeps the function and may call it later or not at all, so the scan number is
        // captured by value, while the tally is shared by reference. The summary goes along ready
        // made, for uses that do not need the whole text.
        view.publishSnapshotLazily(
            [&written, scan] {
                ++written[scan];
                const QJsonObject level{{QStringLiteral("name"), QStringLiteral("level")},
                                        {QStringLiteral("station"), 1},
                                        {QStringLiteral("quality"), QStringLiteral("good")},
                                        {QStringLiteral("value"), scan * 10}};
                const QJsonObject snapshot{{QStringLiteral("scan"), scan},
                                           {QStringLiteral("variables"), QJsonArray{level}}};
                return QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
            },
            summary);
    };
    const auto scanOf = [&] {
        return Send("GET", view.port(), QStringLiteral("/api/snapshot"))
            .json()
            .value(QLatin1String("scan"))
            .toInt();
    };
    // Takes the value of the first orvex_value sample, which is enough with a single variable
    // published. Without such a sample the result is an empty string, which matches no expected
    // value.
    const auto levelGauge = [&] {
        const QByteArray text = Send("GET", view.port(), QStringLiteral("/metrics")).body;
        static const QRegularExpression gauge(QStringLiteral(R"(orvex_value\{[^}]*\} (\S+))"));
        return gauge.match(QString::fromUtf8(text)).captured(1);
    };

    publish(1);
    publish(2);
    EXPECT_TRUE(written.isEmpty()) << "no one asked";
    EXPECT_EQ(scanOf(), 2);
    EXPECT_EQ(scanOf(), 2);
    // Scan 1 was replaced before anyone asked, so its text was never made. The first request wrote
    // scan 2 and the second was given the same text again.
    EXPECT_EQ(written, (QMap<int, int>{{2, 1}})) << "the latest only, once";

    publish(3);
    // The gauge for scan 3 is 3 * 10 = 30. This time /metrics causes the writing, and the snapshot
    // request after it must reuse that text, so the tally stays at 1.
    EXPECT_EQ(levelGauge(), QStringLiteral("30"));
    EXPECT_EQ(scanOf(), 3);
    EXPECT_EQ(written.value(3), 1);

    // A text written by another output takes the place of one not written.
    publish(4);
    view.publishSnapshotText(R"({"scan":5,"variables":[]})",
                             QJsonObject{{QStringLiteral("scan"), 5}});
    EXPECT_EQ(scanOf(), 5);
    // The finished text of scan 5 took over while scan 4 was still waiting, so the function for
    // scan 4 must be dropped without a call.
    EXPECT_FALSE(written.contains(4));

    // A client that comes while the text waits is sent it once the API has
    // it written; with a client, each is written as it comes.
    const auto lastScan = [](const WsClient &c) {
        return c.messages.isEmpty() ? 0
                                    : c.messages.last()
                                          .value(QLatin1String("data"))
                                          .toObject()
                                          .value(QLatin1String("scan"))
                                          .toInt();
    };
    publish(6);
    WsClient client(view.port(), QByteArray(), QByteArray(), QStringLiteral("frames=binary"));
    ASSERT_TRUE(WaitFor([&] { return view.webSocketClients() == 1; }));
    // A newcomer alone does not cause the writing. The request in the next line does, and the
    // client is then sent the same text.
    EXPECT_FALSE(written.contains(6));
    EXPECT_EQ(scanOf(), 6);
    EXPECT_TRUE(WaitFor([&] { return lastScan(client) == 6; }));
    publish(7);
    // Checked straight after publishing, without a turn of the event loop: with a client connected
    // the text is written inside the call itself.
    EXPECT_EQ(written.value(7), 1);
    EXPECT_TRUE(WaitFor([&] { return lastScan(client) == 7; }));
    EXPECT_EQ(scanOf(), 7);
    EXPECT_EQ(written.value(7), 1);
}

// ---- /metrics -------------------------------------------------------------

// A reading of the text exposition format written for the test: every line a
// comment (# HELP / # TYPE) or "name{labels} value"; a family's TYPE comes
// before its samples; label values in double quotes with \\ \" \n escapes.
struct Sample {
    QString name;
    // The values are kept as they stand in the text, with their escapes, so an expected label has
    // to be written in its escaped form as well.
    QMap<QString, QString> labels;
    double value = 0;
};

// Goes through the text line by line and stops at the first one that breaks the format, naming it
// in error. The samples read before that stay in the list, so the lists mean something only when
// the result is true.
bool ParseExposition(const QString &text, QList<Sample> *samples, QMap<QString, QString> *types,
                     QString *error)
{
    static const QRegularExpression help(
        QStringLiteral(R"(^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .*$)"));
    static const QRegularExpression type(QStringLiteral(
        R"(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped)$)"));
    // The label part is matched greedily up to the last closing brace before the value, so a brace
    // inside a label value does no harm. The value part is a loose set of characters, and the real
    // check is the conversion further down. A timestamp after the value is not accepted.
    static const QRegularExpression sample(
        QStringLiteral(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? ([-+0-9.eEinfINFNa]+)$)"));
    static const QRegularExpression label(
        QStringLiteral(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\\\|\\"|\\n)*)\"(,|$))"));
    // The text must end in a newline. The split below would hide a missing one, so it is checked
    // first.
    if (!text.endsWith(QLatin1Char('\n'))) {
        *error = QStringLiteral("no final newline");
        return false;
    }
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (help.match(line).hasMatch())
            continue;
        const auto t = type.match(line);
        if (t.hasMatch()) {
            (*types)[t.captured(1)] = t.captured(2);
            continue;
        }
        const auto m = sample.match(line);
        if (!m.hasMatch()) {
            *error = QStringLiteral("bad line: ") + line;
            return false;
        }
        Sample s;
        s.name = m.captured(1);
        QString family = s.name;
        // The samples of a histogram carry a suffix that its TYPE line does not have:
        // orvex_response_seconds_bucket belongs to orvex_response_seconds. The suffix is taken off
        // only if the full name has no TYPE, so a family whose own name ends in _count is left
        // whole.
        for (const char *suffix : {"_bucket", "_sum", "_count"}) {
            if (!types->contains(family) && family.endsWith(QLatin1String(suffix)))
                family.chop(int(qstrlen(suffix)));
        }
        if (!types->contains(family)) {
            *error = QStringLiteral("sample before its TYPE: ") + line;
            return false;
        }
        int pos = 0;
        const QString labels = m.captured(3);
        while (pos < labels.size()) {
            // Anchored at the current position, so anything unexpected between two labels is an
            // error. Without the anchor the search would skip over it to the next label that fits.
            // Each match includes the comma, so pos ends up at the start of the next label.
            const auto l = label.match(labels, pos, QRegularExpression::NormalMatch,
                                       QRegularExpression::AnchorAtOffsetMatchOption);
            if (!l.hasMatch()) {
                *error = QStringLiteral("bad labels: ") + line;
                return false;
            }
            s.labels[l.captured(1)] = l.captured(2);
            pos = l.capturedEnd();
        }
        bool ok = false;
        s.value = m.captured(4).toDouble(&ok);
        // A value of +Inf is let through even if the conversion refuses it. In that case the
        // stored value is 0, as a failed conversion gives.
        if (!ok && m.captured(4) != QLatin1String("+Inf")) {
            *error = QStringLiteral("bad value: ") + line;
            return false;
        }
        samples->append(s);
    }
    return true;
}

// The labels must agree completely, so a sample with one label more is not found. The result -1
// stands for no such sample: the values looked up here are counts or flags and never negative, so
// a missing sample is not confused with a 0.
double Find(const QList<Sample> &samples, const QString &name, const QMap<QString, QString> &labels)
{
    for (const Sample &s : samples) {
        if (s.name == name && s.labels == labels)
            return s.value;
    }
    return -1;
}

TEST(WebViewMetrics, TextFormatAndCounts)
{
    Served s;
    constexpr int Scans = 60; // station 2 goes offline at scan 40
    // The fixture has already done scan 1, so the loop goes by the scan number and not by a number
    // of ticks.
    while (s.source.scans() < Scans)
        s.source.tick();
    const Answer a = Send("GET", s.port(), QStringLiteral("/metrics"));
    ASSERT_EQ(a.status, 200);
    QList<Sample> samples;
    QMap<QString, QString> types;
    QString error;
    ASSERT_TRUE(ParseExposition(QString::fromUtf8(a.body), &samples, &types, &error))
        << qPrintable(error);

    // Builds the labels of one station with at most one more pair. A key has to come with its
    // value.
    const auto st = [](int station, const char *k = nullptr, const char *v = nullptr) {
        QMap<QString, QString> l{{QStringLiteral("station"), QString::number(station)}};
        if (k)
            l[QLatin1String(k)] = QLatin1String(v);
        return l;
    };
    // Station 2 is off scan from scan 40: its probes at 40, 50 and 60 time out,
    // and the frames held back in between are no exchanges and no timeouts:
    // they have a counter of their own. Of scans 1..39 every 7th is an
    // exception (5).
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_exchanges_total"), st(2, "result", "timeout")),
              3);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_timeouts_total"), st(2)), 3);
    // The -1 asks that the line does not exist at all, as a skipped frame is not a result of an
    // exchange.
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_exchanges_total"), st(2, "result", "skipped")),
              -1);
    // 60 / 2 = 30, and the give-ups below are 60 / 10 = 6: fixed shares of the scan count, not a
    // tally of exchanges. Counting the scans held back here would give 18, the 21 scans from 40 to
    // 60 less the 3 probes.
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_skipped_frames_total"), st(2)), Scans / 2);
    EXPECT_EQ(types.value(QStringLiteral("orvex_skipped_frames_total")), QStringLiteral("counter"));
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_exchanges_total"), st(2, "result", "exception")),
              5);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_exceptions_total"), st(2, "code", "2")), 5);
    // Scans 1 to 39 less the 5 exceptions at 7, 14, 21, 28 and 35 leave 34. Together with the 3
    // timeouts this accounts for each exchange of station 2 that really took place.
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_exchanges_total"), st(2, "result", "ok")), 34);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_exchanges_total"), st(1, "result", "ok")), Scans);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_give_ups_total"), st(2)), Scans / 10);
    // A state is exported as one sample for each possible state, 1 for the current one and 0 for
    // the others, so both sides are checked.
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_station_state"), st(2, "state", "offline")), 1);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_station_state"), st(2, "state", "online")), 0);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_scans_total"), {}), Scans);
    EXPECT_EQ(types.value(QStringLiteral("orvex_response_seconds")), QStringLiteral("histogram"));

    // Station 1's replies take 401..460 us: all fall in the 0.0005 s bucket.
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_response_seconds_bucket"), st(1, "le", "0.0005")),
              Scans);
    // This bound must be missing, which is not the same as being there with a count of 0.
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_response_seconds_bucket"), st(1, "le", "0.0001")),
              -1);
    // Station 2's timeouts have no response time: only its answered exchanges count.
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_response_seconds_count"), st(2)), 39);
    // Buckets are cumulative and end in +Inf equal to the count.
    double last = 0;
    // Relies on the samples being in the order of the text. The last bucket line of the station is
    // the +Inf one, so last ends up holding its count.
    for (const Sample &x : samples) {
        if (x.name != QLatin1String("orvex_response_seconds_bucket") ||
            x.labels.value(QStringLiteral("station")) != QLatin1String("2"))
            continue;
        EXPECT_GE(x.value, last);
        last = x.value;
    }
    EXPECT_EQ(last, 39);
    // Scans 0.05 s apart (give or take the rounding of the elapsed times).
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_scan_seconds_count"), {}), Scans - 1);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_scan_seconds_bucket"),
                   {{QStringLiteral("le"), QStringLiteral("0.01")}}),
              0);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_scan_seconds_bucket"),
                   {{QStringLiteral("le"), QStringLiteral("0.1")}}),
              Scans - 1);
}

TEST(WebViewMetrics, LabelAndHelpEscaping)
{
    struct Case {
        const char *in;
        const char *label;
        const char *help;
    };
    // The two escapes differ only in the quote: a label value stands in double quotes and has to
    // escape them, while a help text runs to the end of its line and leaves them alone. A raw
    // newline would end the line in either place.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"a\\b", "a\\\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
        {"two\nlines", "two\\nlines", "two\\nlines"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(web::EscapeLabelValue(QString::fromLatin1(c.in)), QString::fromLatin1(c.label));
        EXPECT_EQ(web::EscapeHelp(QString::fromLatin1(c.in)), QString::fromLatin1(c.help));
    }
    // An odd outcome text from the app comes out as a valid label.
    web::Metrics m;
    // The exchange has no duration and an outcome the metrics cannot know beforehand. It is still
    // counted, with the outcome text itself as the result label.
    m.addExchange(QJsonObject{{QStringLiteral("station"), 3},
                              {QStringLiteral("outcome"), QStringLiteral("odd \"one\"\n")}});
    QList<Sample> samples;
    QMap<QString, QString> types;
    QString error;
    ASSERT_TRUE(ParseExposition(QString::fromUtf8(m.text()), &samples, &types, &error))
        << qPrintable(error);
    EXPECT_EQ(Find(samples, QStringLiteral("orvex_exchanges_total"),
                   {{QStringLiteral("station"), QStringLiteral("3")},
                    {QStringLiteral("result"), QStringLiteral("odd \\\"one\\\"\\n")}}),
              1);
}

TEST(WebGuard, SameSecret)
{
    struct Case {
        QByteArray a, b;
        bool same;
    };
    // The differences lie in the last character, the first character and the length, so stopping
    // early or comparing only the common part would fail a row. Two empty secrets count as the
    // same.
    const Case cases[] = {
        {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
        {"", "", true},       {"xbc", "abc", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(web::SameSecret(c.a, c.b), c.same) << c.a.constData() << " / " << c.b.constData();
}

} // namespace

int main(int argc, char **argv)
{
    // The tests bring their own main because Qt's sockets, timers and event loops need an
    // application object. It is made before the first test and lives until the last one has ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, which is how a test runner learns of a failure.
    return RUN_ALL_TESTS();
}
