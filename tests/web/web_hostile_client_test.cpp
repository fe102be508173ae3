// The web view against clients that do not play by the rules, over raw
// sockets: ambiguous or oversized request heads, bodies streamed past the
// limit, connection floods, clients that never finish a head or never read
// their WebSocket. Each must be refused early and cheaply while the view goes
// on serving everyone else.
#include "http_client.h"
#include "synthetic_source.h"
#include "views/web/log_limiter.h"
#include "views/web/push_client.h"
#include "views/web/request_framing.h"
#include "views/web/web_view.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

QByteArray Host(quint16 port)
{
    return "127.0.0.1:" + QByteArray::number(port);
}

struct Served {
    explicit Served(web::WebViewOptions options = Writable()) : view(options), source(&view, 0)
    {
        QString error;
        started = view.start(&error);
        source.tick();
    }
    static web::WebViewOptions Writable()
    {
        web::WebViewOptions o;
        o.allowWrites = true;
        return o;
    }
    quint16 port() const { return view.port(); }
    bool stillServes() const
    {
        const Headers token = {{"Authorization", "Bearer " + view.token().toUtf8()}};
        return Send("GET", view.port(), QStringLiteral("/api/snapshot"), token).status == 200;
    }
    web::WebView view;
    SyntheticSource source;
    bool started = false;
};

// A raw connection to the view: bytes in, the answer's status line out.
struct Raw {
    explicit Raw(quint16 port, const QHostAddress &from = QHostAddress())
    {
        if (!from.isNull())
            socket.bind(from);
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        socket.waitForConnected(5000);
    }
    bool answered()
    {
        received += socket.readAll();
        return received.contains("\r\n\r\n");
    }
    int status()
    {
        if (!WaitFor([this] { return answered(); }))
            return 0;
        return received.mid(9, 3).toInt();
    }
    bool closed()
    {
        return WaitFor([this] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
    }
    QTcpSocket socket;
    QByteArray received;
};

QByteArray WriteHead(quint16 port, const QByteArray &framing)
{
    return "POST /api/write HTTP/1.1\r\nHost: " + Host(port) + "\r\nOrigin: http://" + Host(port) +
           "\r\nContent-Type: application/json\r\n" + framing + "\r\n";
}

QByteArray Chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

TEST(WebHostileHeads, RefusedAtTheHeadBeforeAnyBodyOrToken)
{
    // With a token set, none of these is ever judged on its token: the
    // framing answers first.
    web::WebViewOptions o = Served::Writable();
    o.token = QStringLiteral("secret");
    Served s(o);
    const QByteArray padding = "X-Pad: " + QByteArray(200, 'p') + "\r\n";
    QByteArray manyFields;
    for (int i = 0; i <= web::MaxHeadFields; ++i)
        manyFields += "X-F" + QByteArray::number(i) + ": 1\r\n";
    struct Case {
        const char *label;
        QByteArray framing; // header lines after the common ones
        int status;
    };
    const Case cases[] = {
        {"two equal Content-Length", "Content-Length: 2\r\nContent-Length: 2\r\n", 400},
        {"two Content-Length", "Content-Length: 2\r\nContent-Length: 40\r\n", 400},
        {"a list as Content-Length", "Content-Length: 2, 2\r\n", 400},
        {"Content-Length and chunked", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", 400},
        {"two Transfer-Encoding", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
         400},
        {"unknown coding", "Transfer-Encoding: gzip, chunked\r\n", 400},
        {"folded field", "Content-Length: 2\r\n X-Folded: 1\r\n", 400},
        {"20 KiB of padding", padding.repeated(100) + "Content-Length: 2\r\n", 431},
        {"too many fields", manyFields + "Content-Length: 2\r\n", 431},
        {"declared body too large", "Content-Length: 65537\r\n", 413},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Raw raw(s.port());
        raw.socket.write(WriteHead(s.port(), c.framing) + "{}");
        EXPECT_EQ(raw.status(), c.status) << raw.received.constData();
        EXPECT_TRUE(raw.closed());
    }
    EXPECT_TRUE(s.source.writes().isEmpty());
    EXPECT_TRUE(s.stillServes());
}

TEST(WebHostileHeads, ChunkedBodyIsCountedAsItStreams)
{
    Served s;
    // A chunked write within the limit reaches the source.
    {
        Raw raw(s.port());
        raw.socket.write(WriteHead(s.port(), "Transfer-Encoding: chunked\r\n") +
                         Chunk("{\"name\":\"setpoint\",") + Chunk("\"value\":7}") + "0\r\n\r\n");
        EXPECT_EQ(raw.status(), 200) << raw.received.constData();
    }
    ASSERT_EQ(s.source.writes().size(), 1);
    // An endless one is answered 413 as soon as it passes the limit, while
    // the client is still sending, and the connection is closed.
    Raw raw(s.port());
    raw.socket.write(WriteHead(s.port(), "Transfer-Encoding: chunked\r\n"));
    const QByteArray piece = Chunk(QByteArray(4096, ' '));
    qint64 sent = 0;
    bool answered = false;
    QElapsedTimer t;
    t.start();
    while (!answered && sent < 64 * 1024 * 1024 && t.elapsed() < 10000) {
        if (raw.socket.bytesToWrite() < 64 * 1024) {
            raw.socket.write(piece);
            sent += piece.size();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        answered = raw.answered();
    }
    ASSERT_TRUE(answered) << "no answer after " << sent << " bytes";
    EXPECT_TRUE(raw.received.startsWith("HTTP/1.1 413")) << raw.received.constData();
    EXPECT_LT(sent, 4 * web::MaxBodyBytes) << "the answer waited for the body";
    EXPECT_TRUE(raw.closed());
    EXPECT_EQ(s.source.writes().size(), 1);
    EXPECT_TRUE(s.stillServes());
}

TEST(WebHostileHeads, FramingOfRequestsInARow)
{
    struct Case {
        const char *label;
        QByteArray bytes;
        web::RequestFraming::Phase phase;
        qint64 completed;
    };
    using P = web::RequestFraming::Phase;
    const Case cases[] = {
        {"two requests kept alive",
         "GET / HTTP/1.1\r\nHost: x\r\n\r\nPOST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         P::Idle, 2},
        {"chunked with extension and trailer",
         "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\n",
         P::Idle, 1},
        {"body not complete", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", P::Body, 0},
        {"head not complete", "GET / HTTP/1.1\r\nHost:", P::Head, 0},
        {"WebSocket upgrade",
         "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n\x81\x05",
         P::Upgraded, 0},
        {"chunk longer than its size",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", P::Refused, 0},
        {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         P::Refused, 0},
        {"NUL in the head", QByteArray("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), P::Refused, 0},
        {"not HTTP", "\x16\x03\x01\x02\x00\r\n", P::Refused, 0},
        {"huge chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffff\r\n",
         P::Refused, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Fed whole and byte by byte, the answer is the same.
        web::RequestFraming whole;
        EXPECT_EQ(whole.feed(c.bytes), c.phase);
        EXPECT_EQ(whole.completed(), c.completed);
        web::RequestFraming bytewise;
        for (char b : c.bytes)
            bytewise.feed(&b, 1);
        EXPECT_EQ(bytewise.phase(), c.phase);
        EXPECT_EQ(bytewise.completed(), c.completed);
    }
}

TEST(WebHostileConnections, CapsInAllAndPerPeer)
{
    web::WebViewOptions o = Served::Writable();
    o.limits.total = 12;
    o.limits.perPeer = 8;
    Served s(o);
    std::vector<std::unique_ptr<Raw>> held;
    const auto open = [&](const char *from) {
        held.push_back(std::make_unique<Raw>(s.port(), QHostAddress(QLatin1String(from))));
        return held.back().get();
    };
    for (int i = 0; i < 8; ++i)
        open("127.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return s.view.openConnections() == 8; }));
    // The ninth from the same peer is told so; another peer still gets in.
    EXPECT_EQ(open("127.0.0.1")->status(), 503);
    for (int i = 0; i < 4; ++i)
        open("127.0.0.2");
    ASSERT_TRUE(WaitFor([&] { return s.view.openConnections() == 12; }));
    EXPECT_EQ(open("127.0.0.3")->status(), 503);
    // Places that free up are given again.
    held.front()->socket.abort();
    ASSERT_TRUE(WaitFor([&] { return s.view.openConnections() == 11; }));
    Raw next(s.port(), QHostAddress(QStringLiteral("127.0.0.3")));
    next.socket.write("GET /api/snapshot HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n\r\n");
    EXPECT_EQ(next.status(), 200);
}

// However many clients come, descriptors stay free below the process limit
// for the line and the broker: the cap in all is lowered to keep them.
TEST(WebHostileConnections, TheCapKeepsDescriptorsInReserve)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_NE(limit.rlim_cur, RLIM_INFINITY);
    web::ConnectionLimits limits;
    limits.fdReserve = int(limit.rlim_cur) - 3;
    const web::Listener tight(limits);
    EXPECT_EQ(tight.totalCap(), 3);
    const web::Listener roomy{web::ConnectionLimits()};
    EXPECT_EQ(roomy.totalCap(), std::min<int>(256, int(limit.rlim_cur) - 128));
}

TEST(WebHostileConnections, SlowHeadsAndIdleConnectionsAreClosed)
{
    web::WebViewOptions o = Served::Writable();
    o.limits.timeouts.headMs = 400;
    o.limits.timeouts.idleMs = 800;
    Served s(o);
    Raw silent(s.port());
    // A head dripped a byte at a time never completes in time.
    Raw drip(s.port());
    const QByteArray head = "GET /api/snapshot HTTP/1.1\r\nHost: " + Host(s.port()) +
                            "\r\nX-Slow: " + QByteArray(200, 's') + "\r\n\r\n";
    // A client that got its answer and then sits on the connection.
    Raw idle(s.port());
    idle.socket.write("GET /api/snapshot HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n\r\n");
    EXPECT_EQ(idle.status(), 200);
    QElapsedTimer t;
    t.start();
    int next = 0;
    const bool dripClosed = WaitFor([&] {
        // A byte every 10 ms: the whole head would take over two seconds.
        if (next < head.size() && next < t.elapsed() / 10 &&
            drip.socket.state() == QAbstractSocket::ConnectedState)
            drip.socket.write(head.mid(next++, 1));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return drip.socket.state() == QAbstractSocket::UnconnectedState;
    });
    EXPECT_TRUE(dripClosed);
    EXPECT_LT(next, head.size()) << "the dripped head was served";
    EXPECT_TRUE(silent.closed());
    EXPECT_TRUE(idle.closed());
    EXPECT_TRUE(WaitFor([&] { return s.view.openConnections() == 0; }));
}

TEST(WebHostileConnections, AClientThatAsksForCloseIsClosedAfterItsAnswer)
{
    Served s;
    const QByteArray get = "GET /api/snapshot HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n";
    struct Case {
        const char *label;
        QByteArray request;
        bool closed;
    };
    const Case cases[] = {
        {"Connection: close", get + "Connection: close\r\n\r\n", true},
        {"HTTP/1.0", "GET /api/snapshot HTTP/1.0\r\nHost: " + Host(s.port()) + "\r\n\r\n", true},
        {"kept alive", get + "\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Raw raw(s.port());
        raw.socket.write(c.request);
        EXPECT_EQ(raw.status(), 200);
        EXPECT_EQ(WaitFor([&] { return raw.socket.state() == QAbstractSocket::UnconnectedState; },
                          c.closed ? 5000 : 300),
                  c.closed);
    }
}

// The latest snapshot a reader was pushed, and whether it was closed. One
// that asks for binary frames counts the text frames it is sent, and the
// other way round.
struct SnapshotReader {
    explicit SnapshotReader(quint16 port, bool binary = false)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this, binary](const QString &m) {
                             wrongFrames += binary;
                             take(m);
                         });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this, binary](const QByteArray &m) {
                             wrongFrames += !binary;
                             take(QString::fromUtf8(m));
                         });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws%2")
                             .arg(port)
                             .arg(binary ? QLatin1String("?frames=binary") : QLatin1String(""))));
    }
    void take(const QString &m)
    {
        if (m.contains(QLatin1String("\"snapshot\"")))
            last = m;
    }
    bool has(int scan) const
    {
        return last.contains(QStringLiteral("\"scan\":%1,").arg(scan)) ||
               last.contains(QStringLiteral("\"scan\":%1}").arg(scan));
    }
    QWebSocket socket;
    QString last;
    int wrongFrames = 0;
    bool closed = false;
};

void PublishFilled(web::WebView &view, int scan, const QString &filler)
{
    QJsonObject snapshot;
    snapshot[QLatin1String("scan")] = scan;
    snapshot[QLatin1String("filler")] = filler;
    view.publishSnapshot(snapshot);
}

TEST(WebHostilePush, StalledWebSocketClientIsBoundedAndClosed)
{
    // Snapshots of a small plant, and each one larger than the limit, as a
    // large plant's are.
    for (const int fillerBytes : {64 * 1024, int(web::MaxBehindBytes) + 2 * 1024 * 1024}) {
        SCOPED_TRACE(fillerBytes);
        Served s;
        // A client that completes the handshake and then never reads.
        Raw stalled(s.port());
        stalled.socket.setReadBufferSize(64);
        stalled.socket.write("GET /ws HTTP/1.1\r\nHost: " + Host(s.port()) +
                             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                             "Sec-WebSocket-Version: 13\r\n\r\n");
        ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == 1; }));
        // A client that reads.
        SnapshotReader reader(s.port());
        ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == 2; }));

        qint64 largest = 0;
        int published = 0;
        const QString filler(fillerBytes, QLatin1Char('v'));
        const bool closed = WaitFor(
            [&] {
                PublishFilled(s.view, ++published, filler);
                largest = std::max(largest, s.view.largestPushBacklog());
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                return s.view.webSocketClients() == 1;
            },
            30000);
        EXPECT_TRUE(closed) << "after " << published << " snapshots";
        // One message over the window at most sits in a socket.
        EXPECT_LE(largest, web::PushWindowBytes + 2 * filler.size());
        // The reader keeps up and ends with the latest snapshot.
        EXPECT_TRUE(WaitFor([&] { return reader.has(published); }));
        EXPECT_FALSE(reader.closed);
    }
}

// In either kind of frames: the held snapshot goes out in the client's own.
TEST(WebHostilePush, ReaderOfSnapshotsLargerThanTheLimitStays)
{
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary frames" : "text frames");
        Served s;
        SnapshotReader reader(s.port(), binary);
        ASSERT_TRUE(WaitFor([&] { return s.view.webSocketClients() == 1; }));
        const QString filler(int(web::MaxBehindBytes) + 1024 * 1024, QLatin1Char('v'));
        // Two at once, as a busy host publishes them: the first is still in
        // the socket when the second comes, which waits its turn.
        PublishFilled(s.view, 1, filler);
        PublishFilled(s.view, 2, filler);
        ASSERT_TRUE(WaitFor([&] { return reader.has(2); }, 30000));
        // Then one while the one before is still on its way, a few times over.
        for (int scan = 3; scan <= 6; ++scan) {
            PublishFilled(s.view, scan, filler);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        EXPECT_TRUE(WaitFor([&] { return reader.has(6); }, 30000));
        EXPECT_FALSE(reader.closed);
        EXPECT_EQ(reader.wrongFrames, 0);
        EXPECT_EQ(s.view.webSocketClients(), 1);
    }
}

TEST(WebHostileLogging, ClientCausedWarningsAreLimited)
{
    web::LogLimiter limiter;
    int suppressed = 0;
    int written = 0;
    for (int i = 0; i < 200; ++i)
        written += limiter.admit(QStringLiteral("qt.httpserver"), i, &suppressed) ? 1 : 0;
    EXPECT_EQ(written, web::LoggedPerWindow);
    // Another category has its own allowance.
    EXPECT_TRUE(limiter.admit(QStringLiteral("qt.websockets"), 300, &suppressed));
    // The next window starts by saying how many were held back.
    EXPECT_TRUE(limiter.admit(QStringLiteral("qt.httpserver"), web::LogWindowMs + 1, &suppressed));
    EXPECT_EQ(suppressed, 200 - web::LoggedPerWindow);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
