// The web view of the real orvex-host on its embedded simulated PLC: the API,
// a write that reaches the PLC and is read back, the refusals, and the token,
// Host and Origin checks of a non-loopback bind, through the tool's own
// options.
#include "http_client.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Starts the real tool as a child process and talks to it over HTTP as a browser page or a metrics
// scraper would. A Tool object launches the process, learns the port and token from the address
// printed on stderr, adds the headers a page sends, and checks on destruction how the process
// ended. The tool runs on its own clock, so checks on polled values wait until a condition holds
// instead of expecting it at once. Tests assert started() before anything else, because the
// constructor itself reports no failure.
constexpr int StartMs = 15000;

// orvex-host with --http on the embedded PLC, ended by the test.
class Tool {
public:
    // Blocks until the address is printed, the process has ended or StartMs has passed. In the
    // last two cases url_ may stay empty, which started() reports.
    explicit Tool(const QStringList &arguments)
    {
        process_.setProgram(QStringLiteral(ORVEX_HOST_PATH));
        // Plain lines, paced so a test sees many scans without a flood.
        process_.setArguments(QStringList{QStringLiteral("--plain"), QStringLiteral("--poll-delay"),
                                          QStringLiteral("20")} +
                              arguments);
        // Starting is asynchronous; a program that cannot be started shows up as NotRunning in the
        // wait below.
        process_.start();
        const QRegularExpression line(QStringLiteral("web view: (\\S+)"));
        WaitFor(
            [&] {
                // Output arrives in pieces and reading takes it out of the process buffer, so it
                // is collected and the whole text is searched each time.
                err_ += process_.readAllStandardError();
                // An ended process also stops the wait, so a tool that refuses its options does
                // not cost the full 15 seconds.
                return line.match(QString::fromUtf8(err_)).hasMatch() ||
                       process_.state() == QProcess::NotRunning;
            },
            StartMs);
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(err_));
        if (m.hasMatch())
            url_ = QUrl(m.captured(1));
    }
    ~Tool()
    {
        // Asks the process to end, which is SIGTERM on Unix, and allows five seconds before it is
        // killed.
        process_.terminate();
        const bool ended = process_.waitForFinished(5000);
        if (!ended) {
            process_.kill();
            // Waits again after the kill, so that the QProcess member is not destroyed with its
            // child still running.
            process_.waitForFinished(5000);
        }
        // SIGTERM ends a run cleanly, whatever the web view was doing: any
        // other end is a fault on the way out.
        // A stop before every variable was read once ends with 1 and names
        // them (the embedded line is paced: a short test may stop early).
        if (started()) {
            EXPECT_TRUE(ended);
            EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
            // What was read during the start plus what has come since gives the whole of stderr.
            const QByteArray rest = err_ + process_.readAllStandardError();
            if (process_.exitCode() == 1)
                EXPECT_TRUE(rest.contains("never read: ")) << rest.constData();
            else
                EXPECT_EQ(process_.exitCode(), 0) << rest.constData();
        }
    }
    // Most tests ask for port 0, which lets the system choose, so only an address that names a
    // real port counts as started.
    bool started() const { return url_.isValid() && url_.port() > 0; }
    quint16 port() const { return quint16(url_.port()); }
    QUrl url() const { return url_; }
    // Empty when the printed address has no token query; withToken() and the tests tell an open
    // view from a guarded one by that.
    QString token() const { return QUrlQuery(url_).queryItemValue(QStringLiteral("token")); }
    // An Origin is scheme, host and port, so it has to carry the port the system chose.
    QByteArray origin() const { return "http://127.0.0.1:" + QByteArray::number(port()); }
    QByteArray stderrText() const { return err_; }

    Answer get(const QString &path, Headers headers = {}) const
    {
        // A GET sends the token if there is one, but no Origin: only post() adds that.
        return Send("GET", port(), path, withToken(headers));
    }
    // A write or read as the page sends it: its own Origin and a JSON body.
    Answer post(const QString &path, const QJsonObject &body, Headers headers = {}) const
    {
        headers.append(qMakePair(QByteArray("Origin"), origin()));
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return Send("POST", port(), path, withToken(headers),
                    QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

private:
    // Works on its own copy, so the caller's headers stay as they are, and adds nothing for a view
    // without a token.
    Headers withToken(Headers headers) const
    {
        if (!token().isEmpty())
            headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token().toUtf8()));
        return headers;
    }

    QProcess process_;
    QByteArray err_;
    QUrl url_;
};

QStringList Writable()
{
    // Port 0 takes any free port, so tools of several tests can run side by side.
    return {QStringLiteral("--http"), QStringLiteral("0"), QStringLiteral("--allow-writes")};
}

QJsonObject VariableIn(const QJsonObject &snapshot, const QString &name)
{
    for (const QJsonValue &v : snapshot.value(QLatin1String("variables")).toArray()) {
        if (v.toObject().value(QLatin1String("name")).toString() == name)
            return v.toObject();
    }
    // An unknown name gives an empty object. Lookups in it yield false or 0, so a waiting test
    // simply goes on waiting, and isEmpty() tells that the variable is absent.
    return {};
}

// The first sample "name{labels} value" of /metrics that starts so.
double Metric(const QByteArray &text, const QString &prefix)
{
    for (const QByteArray &line : text.split('\n')) {
        const QString l = QString::fromUtf8(line);
        // The prefix may stop inside the label list and still match. The value is what follows the
        // last space, so spaces inside a label do no harm.
        if (l.startsWith(prefix))
            return l.mid(l.lastIndexOf(QLatin1Char(' ')) + 1).toDouble();
    }
    // A missing sample gives -1, not 0, so a check for 0 also proves that the sample is there, and
    // a check for more than 0 fails without it.
    return -1;
}

TEST(HostWebApi, SnapshotPlanExchangesAndMetricsOfTheLiveLine)
{
    Tool tool(Writable());
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    EXPECT_TRUE(tool.token().isEmpty()) << "a loopback bind needs no token";

    QJsonObject first;
    ASSERT_TRUE(WaitFor([&] {
        first = tool.get(QStringLiteral("/api/snapshot")).json();
        // Until the first good read the member is false or absent, and toBool() gives false for
        // both.
        return VariableIn(first, QStringLiteral("counter")).value(QLatin1String("ok")).toBool();
    }));
    // The fields of a --json line.
    for (const char *key : {"scan", "elapsed_s", "variables", "requests", "stats"})
        EXPECT_TRUE(first.contains(QLatin1String(key))) << key;
    // This value is kept to be compared with a later snapshot, which shows that the variable is
    // really polled.
    const QJsonObject counter = VariableIn(first, QStringLiteral("counter"));
    for (const char *key :
         {"name", "station", "area", "address", "type", "value", "status", "ok", "age_ms"})
        EXPECT_TRUE(counter.contains(QLatin1String(key))) << key;
    EXPECT_EQ(counter.value(QLatin1String("station")).toInt(), 1);
    EXPECT_EQ(
        VariableIn(first, QStringLiteral("temperature")).value(QLatin1String("station")).toInt(),
        2);
    // Both stations show once each has had its first exchange.
    EXPECT_TRUE(WaitFor([&] {
        const QJsonObject now = tool.get(QStringLiteral("/api/snapshot")).json();
        // A station is listed only after its first exchange, so the second one can appear later
        // than the first good counter value.
        return now.value(QLatin1String("stats"))
                   .toObject()
                   .value(QLatin1String("stations"))
                   .toArray()
                   .size() == 2;
    }));

    // Live: the scan count and the counter move on.
    QJsonObject later;
    ASSERT_TRUE(WaitFor([&] {
        later = tool.get(QStringLiteral("/api/snapshot")).json();
        // Asks for more than two further scans, so the variable has had the chance to be read
        // again before its values are compared.
        return later.value(QLatin1String("scan")).toDouble() >
               first.value(QLatin1String("scan")).toDouble() + 2;
    }));
    EXPECT_NE(VariableIn(later, QStringLiteral("counter")).value(QLatin1String("value")),
              counter.value(QLatin1String("value")));

    // The plan that runs, the wire planner's (the default), with its wire
    // time: station 1's words in one request among them.
    const QJsonObject plan = tool.get(QStringLiteral("/api/plan")).json();
    const QJsonArray requests = plan.value(QLatin1String("requests")).toArray();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(plan.value(QLatin1String("planner")).toString(), QStringLiteral("wire"));
    EXPECT_GT(plan.value(QLatin1String("wire_time_us")).toDouble(), 0);
    bool words = false;
    for (const QJsonValue &r : requests) {
        // The array comparison is exact: these four names in this order and no others. One
        // matching request is enough, whatever its place in the plan.
        words = words || (r[QLatin1String("station")].toInt() == 1 &&
                          r[QLatin1String("area")].toInt() == 3 &&
                          r[QLatin1String("variables")].toArray() ==
                              QJsonArray{QStringLiteral("counter"), QStringLiteral("ramp"),
                                         QStringLiteral("wave"), QStringLiteral("setpoint")});
    }
    EXPECT_TRUE(words) << QJsonDocument(plan).toJson().constData();

    // The frames as sent: station 1 reads with a good reply.
    const QJsonArray frames = tool.get(QStringLiteral("/api/exchanges"))
                                  .json()
                                  .value(QLatin1String("exchanges"))
                                  .toArray();
    // Has to stop the test here, since last() may not be called on an empty array.
    ASSERT_FALSE(frames.isEmpty());
    const QJsonObject frame = frames.last().toObject();
    EXPECT_EQ(frame.value(QLatin1String("outcome")).toString(), QStringLiteral("ok"));
    // Accepts station 01 or 02, a read function from 01 to 04 and then upper-case hex bytes
    // separated by single spaces, such as "01 04 75 95 00 02".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0[12] 0[1-4]( [0-9A-F]{2})+$"))
                    .match(frame.value(QLatin1String("request")).toString())
                    .hasMatch())
        << qPrintable(frame.value(QLatin1String("request")).toString());
    EXPECT_FALSE(frame.value(QLatin1String("reply")).toString().isEmpty());
    EXPECT_TRUE(frame.value(QLatin1String("meaning")).toString().contains(QLatin1String("read")));
    // The closing Z marks the time as UTC in ISO 8601.
    EXPECT_TRUE(frame.value(QLatin1String("time")).toString().endsWith(QLatin1Char('Z')));

    // /metrics counts what went over the line.
    const Answer metrics = tool.get(QStringLiteral("/metrics"));
    EXPECT_EQ(metrics.status, 200);
    EXPECT_GT(
        Metric(metrics.body, QStringLiteral("orvex_exchanges_total{station=\"1\",result=\"ok\"}")),
        0);
    EXPECT_GT(
        Metric(metrics.body, QStringLiteral("orvex_exchanges_total{station=\"2\",result=\"ok\"}")),
        0);
    EXPECT_GT(Metric(metrics.body, QStringLiteral("orvex_scans_total")), 2);
    EXPECT_GT(Metric(metrics.body, QStringLiteral("orvex_response_seconds_count{station=\"1\"}")),
              0);
    // With -1 for a missing sample this also requires that the station has a timeout series before
    // any timeout happens.
    EXPECT_EQ(Metric(metrics.body, QStringLiteral("orvex_timeouts_total{station=\"1\"}")), 0);
}

// With scan classes: their capacity in /api/plan, and the line's load,
// each class's achieved period and the queue on /metrics.
TEST(HostWebApi, ScanClassesInThePlanAndOnMetrics)
{
    // Declared ahead of the tool and so destroyed after it: the file exists for as long as the
    // process runs.
    QTemporaryDir dir;
    const QString vars = dir.filePath(QStringLiteral("vars.json"));
    QFile file(vars);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two stations with one variable each, at periods of 100 ms and 1 s, so that exactly two scan
    // classes come out.
    file.write(R"([
      {"name": "counter", "station": 1, "area": 3, "address": "0", "every": "100ms"},
      {"name": "temperature", "station": 2, "area": 3, "address": "2", "type": "int16", "every": "1s"}
    ])");
    // Closing writes out what QFile still buffers; the tool started next would otherwise find an
    // incomplete file.
    file.close();
    Tool tool(Writable() + QStringList{QStringLiteral("--vars"), vars});
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    const QJsonObject capacity =
        tool.get(QStringLiteral("/api/plan")).json().value(QLatin1String("capacity")).toObject();
    const QJsonArray classes = capacity.value(QLatin1String("classes")).toArray();
    // The count is asserted before the first element is used. The class with the shorter period is
    // expected first.
    ASSERT_EQ(classes.size(), 2);
    EXPECT_EQ(classes[0].toObject().value(QLatin1String("every")).toString(),
              QStringLiteral("100ms"));
    EXPECT_GT(capacity.value(QLatin1String("utilisation")).toDouble(), 0);
    QByteArray metrics;
    ASSERT_TRUE(WaitFor([&] {
        // Each attempt overwrites the text, so the checks after the wait all read the one scrape
        // that met the condition.
        metrics = tool.get(QStringLiteral("/metrics")).body;
        return Metric(metrics, QStringLiteral("orvex_class_period_ratio_count{every_ms=\"100\"}")) >
               3;
    })) << metrics.constData();
    EXPECT_GT(Metric(metrics, QStringLiteral("orvex_line_utilisation")), 0);
    // The load is a fraction of the line's time: above 0 because something is polled, below 1
    // because the two classes fit.
    EXPECT_LT(Metric(metrics, QStringLiteral("orvex_line_utilisation")), 1);
    EXPECT_EQ(Metric(metrics, QStringLiteral("orvex_period_stretch")), 1);
    EXPECT_EQ(Metric(metrics, QStringLiteral("orvex_queue_limit")), 1000);
    EXPECT_EQ(Metric(metrics, QStringLiteral("orvex_queue_refused_total")), 0);
    const Answer write =
        tool.post(QStringLiteral("/api/write"), {{"name", "counter"}, {"value", 3}});
    ASSERT_EQ(write.status, 200) << write.body.constData();
    EXPECT_TRUE(WaitFor([&] {
        // Exactly 1, as this test makes a single write. The wait allows for a count that follows
        // the HTTP answer.
        return Metric(tool.get(QStringLiteral("/metrics")).body,
                      QStringLiteral("orvex_write_latency_seconds_count")) == 1;
    }));
}

// With --planner driver the driver's merge runs, and /api/plan shows it, in
// the driver's own detail (each request's frame and what it serves).
TEST(HostWebApi, ThePlanShownIsTheDriversWhenItRuns)
{
    Tool tool(QStringList{QStringLiteral("--http"), QStringLiteral("0"),
                          QStringLiteral("--planner"), QStringLiteral("driver")});
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    const QJsonObject plan = tool.get(QStringLiteral("/api/plan")).json();
    EXPECT_EQ(plan.value(QLatin1String("planner")).toString(), QStringLiteral("driver"));
    // This plan gives its time in wire_ms, where the wire planner's has wire_time_us.
    EXPECT_GT(plan.value(QLatin1String("wire_ms")).toDouble(), 0);
    const QJsonArray requests = plan.value(QLatin1String("requests")).toArray();
    ASSERT_FALSE(requests.isEmpty());
    // Here the variables of a request are one string joined by commas, not the array that the
    // other planner gives.
    EXPECT_EQ(requests.at(0)[QLatin1String("serves")].toString(),
              QStringLiteral("counter, ramp, wave, setpoint"));
}

TEST(HostWebApi, WriteReachesThePlcAndIsReadBack)
{
    Tool tool(Writable());
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    // A negative value checks the sign on the way out and back; the second value shows that the
    // variable follows a further write and is not stuck at the first.
    for (const int value : {-1234, 777}) {
        SCOPED_TRACE(value);
        const Answer write =
            tool.post(QStringLiteral("/api/write"), {{"name", "setpoint"}, {"value", value}});
        ASSERT_EQ(write.status, 200) << write.body.constData();
        EXPECT_EQ(write.json().value(QLatin1String("ok")).toBool(), true);
        // A one-shot read goes to the PLC again.
        const Answer read = tool.post(QStringLiteral("/api/read"), {{"name", "setpoint"}});
        ASSERT_EQ(read.status, 200) << read.body.constData();
        EXPECT_EQ(read.json().value(QLatin1String("value")).toInt(), value);
        // And the polled value follows.
        EXPECT_TRUE(WaitFor([&] {
            // Polling may still show the old value for a while after the write. An absent variable
            // reads as 0, which is neither of the two values.
            return VariableIn(tool.get(QStringLiteral("/api/snapshot")).json(),
                              QStringLiteral("setpoint"))
                       .value(QLatin1String("value"))
                       .toInt() == value;
        }));
    }
    // A coil, written with JSON's own true and false.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        const Answer lamp =
            tool.post(QStringLiteral("/api/write"), {{"name", "lamp"}, {"value", on}});
        ASSERT_EQ(lamp.status, 200) << lamp.body.constData();
        const Answer read = tool.post(QStringLiteral("/api/read"), {{"name", "lamp"}});
        // A coil reads back as the number 1 or 0 although it was written as true or false.
        // QJsonValue compares types as well, so a JSON true would fail here.
        EXPECT_EQ(read.json().value(QLatin1String("value")), QJsonValue(on ? 1 : 0))
            << read.body.constData();
    }
}

TEST(HostWebApi, RefusedRequests)
{
    Tool tool(Writable());
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    struct Case {
        const char *what;
        const char *path;
        // An empty body also chooses the method: such a row is sent as GET, the others as POST.
        QByteArray body;
        Headers headers;
        int status;
        const char *message;
    };
    const QByteArray json = "application/json";
    // The headers of a well-formed page request. Rows that use them can be refused only for their
    // path or body.
    const Headers page = {{"Origin", tool.origin()}, {"Content-Type", json}};
    // Each row departs from a good request in one respect, so status and message point to one
    // check. 40000, for instance, is a number but above the int16 maximum of 32767, and toggles is
    // refused with 403 although writes are allowed for this tool.
    const Case cases[] = {
        {"unknown name", "/api/write", R"({"name":"nothing","value":1})", page, 400, "nothing"},
        {"not a number", "/api/write", R"({"name":"setpoint","value":"abc"})", page, 400, "int16"},
        {"out of range", "/api/write", R"({"name":"setpoint","value":40000})", page, 400, "int16"},
        {"null value", "/api/write", R"({"name":"setpoint","value":null})", page, 400, "a number"},
        {"object value", "/api/write", R"({"name":"setpoint","value":{"v":1}})", page, 400,
         "a number"},
        {"read-only inputs", "/api/write", R"({"name":"toggles","value":1})", page, 403,
         "cannot be written"},
        {"read of an unknown name", "/api/read", R"({"name":"nothing"})", page, 400, "no variable"},
        {"not JSON", "/api/write", "name=setpoint&value=1", page, 400, "JSON"},
        {"form content type",
         "/api/write",
         R"({"name":"setpoint","value":1})",
         {{"Origin", tool.origin()}, {"Content-Type", "application/x-www-form-urlencoded"}},
         415,
         "Content-Type"},
        {"foreign Origin",
         "/api/write",
         R"({"name":"setpoint","value":1})",
         {{"Origin", "http://evil.example"}, {"Content-Type", json}},
         403,
         "Origin"},
        {"no Origin",
         "/api/write",
         R"({"name":"setpoint","value":1})",
         {{"Content-Type", json}},
         403,
         "Origin"},
        {"rebound Host",
         "/api/snapshot",
         QByteArray(),
         {{"Host", "evil.example:" + QByteArray::number(tool.port())}},
         400,
         "Host"},
        {"oversized body", "/api/write", QByteArray(65 * 1024, ' '), page, 413, "body"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Uses Send() directly because post() would add the right Origin and Content-Type to every
        // row, including those that leave one out or change it.
        const Answer a = Send(c.body.isEmpty() ? "GET" : "POST", tool.port(),
                              QString::fromLatin1(c.path), c.headers, c.body);
        EXPECT_EQ(a.status, c.status) << a.body.constData();
        // Only a part of the error text is compared: enough to tell which check refused the
        // request, without fixing the whole wording.
        EXPECT_TRUE(
            a.json().value(QLatin1String("error")).toString().contains(QLatin1String(c.message)))
            << a.body.constData();
    }
    // None of it was written: the set point is still the PLC's.
    const Answer read = tool.post(QStringLiteral("/api/read"), {{"name", "setpoint"}});
    // The set point starts at 0, and the rows above tried to write other values to it, so a 0 read
    // from the PLC shows that none got through.
    EXPECT_EQ(read.json().value(QLatin1String("value")).toInt(), 0) << read.body.constData();
}

TEST(HostWebApi, WithoutAllowWritesTheViewIsReadOnly)
{
    Tool tool({QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    // The default of true makes a missing member fail the check, so the view has to state the
    // setting itself.
    EXPECT_EQ(tool.get(QStringLiteral("/api/config"))
                  .json()
                  .value(QLatin1String("allow_writes"))
                  .toBool(true),
              false);
    // The one-shot read is refused together with the write. Polled values remain available, as the
    // snapshot request at the end shows.
    for (const char *path : {"/api/write", "/api/read"}) {
        SCOPED_TRACE(path);
        const Answer a = tool.post(QString::fromLatin1(path), {{"name", "setpoint"}, {"value", 5}});
        EXPECT_EQ(a.status, 403) << a.body.constData();
    }
    EXPECT_EQ(tool.get(QStringLiteral("/api/snapshot")).status, 200);
}

// A bind beyond loopback: every request carries the token; the Host must be
// the bound address or a name given with --http-host.
TEST(HostWebApi, NonLoopbackBindNeedsTheToken)
{
    struct Case {
        const char *what;
        QStringList extra;
        QString expectedToken; // empty: a random one
        bool writes;
    };
    // The two rows differ in where the token comes from and in whether writes are allowed; every
    // request below is made for both.
    const Case cases[] = {
        {"random token, read only", {}, QString(), false},
        {"given token, writes allowed",
         {QStringLiteral("--http-token"), QStringLiteral("s3cret-token"),
          QStringLiteral("--allow-writes")},
         QStringLiteral("s3cret-token"),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Binds to all interfaces at a free port and gives one extra host name that the Host
        // header may carry.
        Tool tool(QStringList{QStringLiteral("--http"), QStringLiteral("0.0.0.0:0"),
                              QStringLiteral("--http-host"), QStringLiteral("plant-pc.local")} +
                  c.extra);
        ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
        ASSERT_FALSE(tool.token().isEmpty()) << qPrintable(tool.url().toString());
        // At 6 bits a character, as in Base64, 21 characters hold 126 bits and 22 hold 132, so 22
        // is the least that reaches 128.
        if (c.expectedToken.isEmpty())
            EXPECT_GE(tool.token().size(), 22) << "128 bits at least";
        else
            EXPECT_EQ(tool.token(), c.expectedToken);
        const quint16 port = tool.port();
        const QByteArray bearer = "Bearer " + tool.token().toUtf8();
        const QByteArray named = "plant-pc.local:" + QByteArray::number(port);
        // Even reading needs the token here, unlike on a loopback bind.
        EXPECT_EQ(Send("GET", port, QStringLiteral("/api/snapshot")).status, 401);
        EXPECT_EQ(
            Send("GET", port, QStringLiteral("/api/snapshot"), {{"Authorization", "Bearer wrong"}})
                .status,
            401);
        EXPECT_EQ(Send("GET", port, QStringLiteral("/metrics"), {{"Authorization", bearer}}).status,
                  200);
        // The name given with --http-host is accepted when it comes with the port.
        EXPECT_EQ(Send("GET", port, QStringLiteral("/api/snapshot"),
                       {{"Authorization", bearer}, {"Host", named}})
                      .status,
                  200);
        // The token is right and still the request fails: the Host check stands on its own and
        // answers 400, not 401.
        EXPECT_EQ(Send("GET", port, QStringLiteral("/api/snapshot"),
                       {{"Authorization", bearer}, {"Host", "other.local"}})
                      .status,
                  400);
        // The token link sets the cookie that carries the page's requests.
        const Answer link = Send("GET", port, QStringLiteral("/?token=") + tool.token());
        // 303 sends the browser on with a GET, so the page is opened again after the cookie has
        // been handed over.
        EXPECT_EQ(link.status, 303);
        // Set-Cookie has attributes after the first semicolon; a client sends back only the name
        // and value in front of it.
        const QByteArray cookie = link.headers.value("set-cookie").split(';').first();
        // Carries no Authorization header, so the cookie alone has to be enough.
        EXPECT_EQ(Send("GET", port, QStringLiteral("/api/snapshot"), {{"Cookie", cookie}}).status,
                  200);
        // A write needs the token, writes allowed, and the page's own Origin
        // under the name the page was opened by.
        const QByteArray body = R"({"name":"setpoint","value":9})";
        const QByteArray json = "application/json";
        // Matches the Host header in name and port; the write is meant to come from the page
        // opened under that name.
        const QByteArray namedOrigin = "http://" + named;
        const Answer pageWrite = Send("POST", port, QStringLiteral("/api/write"),
                                      {{"Authorization", bearer},
                                       {"Host", named},
                                       {"Origin", namedOrigin},
                                       {"Content-Type", json}},
                                      body);
        // The request is complete in both rows, so the 403 of the first can only come from writes
        // not being allowed.
        EXPECT_EQ(pageWrite.status, c.writes ? 200 : 403) << pageWrite.body.constData();
        const Answer foreign = Send("POST", port, QStringLiteral("/api/write"),
                                    {{"Authorization", bearer},
                                     {"Host", named},
                                     {"Origin", "http://evil.example"},
                                     {"Content-Type", json}},
                                    body);
        // In the row that allows writes, the foreign Origin is all that differs from the accepted
        // request above.
        EXPECT_EQ(foreign.status, 403);
        const Answer tokenless =
            Send("POST", port, QStringLiteral("/api/write"),
                 {{"Host", named}, {"Origin", namedOrigin}, {"Content-Type", json}}, body);
        // The answer is 401 in the read-only row too, so a missing token is reported ahead of the
        // refusal to write.
        EXPECT_EQ(tokenless.status, 401);
    }
}

TEST(HostWebApi, BadOptionsStopTheToolAtOnce)
{
    struct Case {
        QStringList arguments;
        const char *message;
    };
    // 65536 is one above the highest port. In "::1:80" the port cannot be told from the IPv6
    // address, hence the call for brackets. The last row is well formed, but its address comes
    // from a block reserved for documentation, so no interface is expected to have it and the bind
    // itself fails.
    const Case cases[] = {
        {{QStringLiteral("--http"), QStringLiteral("65536")}, "--http: a port from 0 to 65535"},
        {{QStringLiteral("--http"), QStringLiteral("plant:80")}, "not a numeric address"},
        {{QStringLiteral("--http"), QStringLiteral("::1:80")}, "in brackets"},
        {{QStringLiteral("--allow-writes")}, "--allow-writes needs --http"},
        {{QStringLiteral("--http-token"), QStringLiteral("x")}, "--http-token needs --http"},
        {{QStringLiteral("--http"), QStringLiteral("0"), QStringLiteral("--http-token"),
          QStringLiteral(" ")},
         "empty token"},
        {{QStringLiteral("--http"), QStringLiteral("192.0.2.1:0")}, "cannot listen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.arguments.join(QLatin1Char(' '))));
        QProcess p;
        // Limits the run to one scan, so a tool that accepted a bad option would end by itself and
        // fail on the exit code.
        p.start(QStringLiteral(ORVEX_HOST_PATH),
                QStringList{QStringLiteral("--scans"), QStringLiteral("1")} + c.arguments);
        ASSERT_TRUE(p.waitForFinished(StartMs));
        // Bad options end with 2, which sets them apart from the 1 of a run that stopped before
        // every variable was read.
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().contains(c.message));
    }
}

// Each value a gauge of its own while its quality is good, with its quality
// beside it, for the first --metrics-values variables only.
TEST(HostWebApi, ValuesAsGaugesBoundedByMetricsValues)
{
    Tool tool({QStringLiteral("--http"), QStringLiteral("0"), QStringLiteral("--line-name"),
               QStringLiteral("demo"), QStringLiteral("--metrics-values"), QStringLiteral("3")});
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    // The label list is left open at the end, since further labels such as a unit may follow the
    // name.
    const QString counter =
        QStringLiteral("orvex_value{line=\"demo\",station=\"1\",name=\"counter\"");
    QByteArray metrics;
    ASSERT_TRUE(WaitFor([&] {
        metrics = tool.get(QStringLiteral("/metrics")).body;
        // A gauge that does not exist yet gives -1, so this waits for a first good value above 0.
        return Metric(metrics, counter) > 0;
    })) << metrics.constData();
    // Each quality has a sample of its own, 1 for the one that holds and 0 for the others; the
    // next check reads such a 0.
    EXPECT_EQ(Metric(metrics, QStringLiteral("orvex_value_quality{line=\"demo\",station=\"1\","
                                             "name=\"counter\",quality=\"good\"}")),
              1);
    EXPECT_EQ(Metric(metrics, QStringLiteral("orvex_value_quality{line=\"demo\",station=\"1\","
                                             "name=\"counter\",quality=\"stale\"}")),
              0);
    // The space ends the metric name, so no longer name can match. Three variables are shown and
    // six left out, nine in all.
    EXPECT_EQ(Metric(metrics, QStringLiteral("orvex_values_omitted ")), 6);
    EXPECT_FALSE(metrics.contains("name=\"setpoint\"")) << "beyond --metrics-values";
    EXPECT_TRUE(metrics.contains("# TYPE orvex_value gauge"));
}

// A line file of those options (JSON members, each with its comma) and variables.
void WriteLineFile(const QString &path, const QByteArray &options, const QByteArray &variables)
{
    // Truncate drops the former text, so a shorter list leaves no remains behind. The file is
    // closed when f goes out of scope, which makes it complete before the caller asks for a
    // reload.
    QFile f(path);
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The options come with their trailing comma, so an empty string gives {"variables": [...]}
    // and a line name gives {"line-name": "demo", "variables": [...]}.
    f.write("{" + options + R"("variables": )" + variables + "}");
}

// POST /api/reload reads the line file again, only for a view with a token;
// a file that fails its checks is refused with the reason.
TEST(HostWebApi, ReloadTakesTheLineFileWithTheToken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.json"));
    const auto writeLine = [&](const QByteArray &variables) { WriteLineFile(path, {}, variables); };
    writeLine(R"([{"name": "counter", "station": 1, "area": 3, "address": "0"}])");
    {
        // Lives in a block of its own, so this tool has ended before the second one starts on the
        // same file.
        Tool open(
            {QStringLiteral("--config"), path, QStringLiteral("--http"), QStringLiteral("0")});
        // The view without a token is an ordinary loopback one; its post() sends a proper Origin
        // and JSON body, so only the missing token is left as a reason for the 403.
        ASSERT_TRUE(open.started()) << open.stderrText().constData();
        EXPECT_EQ(open.post(QStringLiteral("/api/reload"), {}).status, 403)
            << "no token, no reload";
    }
    Tool tool({QStringLiteral("--config"), path, QStringLiteral("--http"), QStringLiteral("0"),
               QStringLiteral("--http-token"), QStringLiteral("plant-secret")});
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    // Changes the file under the running tool, which is told to read it by the request that
    // follows.
    writeLine(R"([{"name": "ramp", "station": 1, "area": 3, "address": "2"}])");
    const Answer good = tool.post(QStringLiteral("/api/reload"), {});
    EXPECT_EQ(good.status, 200) << good.body.constData();
    EXPECT_TRUE(good.json().value(QLatin1String("ok")).toBool());
    ASSERT_TRUE(WaitFor([&] {
        const QJsonObject snap = tool.get(QStringLiteral("/api/snapshot")).json();
        // Waits for the exchange of both variables: the new one present and the old one gone from
        // the same snapshot.
        return !VariableIn(snap, QStringLiteral("ramp")).isEmpty() &&
               VariableIn(snap, QStringLiteral("counter")).isEmpty();
    }));
    // Valid JSON with an address that cannot be read, so the refusal comes from the check of the
    // variables and not from the parser.
    writeLine(R"([{"name": "ramp", "station": 1, "area": 3, "address": "x"}])");
    const Answer bad = tool.post(QStringLiteral("/api/reload"), {});
    EXPECT_EQ(bad.status, 409);
    // The message has to name the faulty member, quotes included.
    EXPECT_TRUE(
        bad.json().value(QLatin1String("error")).toString().contains(QLatin1String("\"address\"")))
        << bad.body.constData();
}

// The plan's variables, request by request.
QStringList PlanVariables(const QJsonObject &plan)
{
    QStringList names;
    for (const QJsonValue &r : plan.value(QLatin1String("requests")).toArray()) {
        // Names are taken in plan order and repeats are kept, so a comparison with an exact list
        // also notices a variable that is read twice.
        for (const QJsonValue &n : r[QLatin1String("variables")].toArray())
            names.append(n.toString());
    }
    return names;
}

// A reload's variables show in /api/plan (the page's plan panel is pushed
// the same object) as the loop plans them, and their units label their
// gauges on /metrics.
TEST(HostWebApi, AReloadShowsTheNewVariablesPlanAndTheirUnits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.json"));
    const auto writeLine = [&](const QByteArray &variables) {
        // The line name becomes the line label of the gauges, which the metric texts below spell
        // out in full.
        WriteLineFile(path, R"("line-name": "demo", )", variables);
    };
    writeLine(R"([{"name": "counter", "station": 1, "area": 3, "address": "0", "unit": "rpm"}])");
    Tool tool({QStringLiteral("--config"), path, QStringLiteral("--http"), QStringLiteral("0"),
               QStringLiteral("--http-token"), QStringLiteral("plant-secret")});
    ASSERT_TRUE(tool.started()) << tool.stderrText().constData();
    // Kept for the comparison after the reload, when the file gives variables without a period, as
    // it does now.
    const QJsonObject first = tool.get(QStringLiteral("/api/plan")).json();
    EXPECT_EQ(PlanVariables(first), QStringList{QStringLiteral("counter")});
    QByteArray metrics;
    ASSERT_TRUE(WaitFor([&] {
        metrics = tool.get(QStringLiteral("/metrics")).body;
        // Compares the complete label set with its closing brace, so a missing unit or an
        // additional label would not match.
        return metrics.contains(
            R"(orvex_value{line="demo",station="1",name="counter",unit="rpm"})");
    })) << metrics.constData();

    // The new variables lie on two stations and only one has a unit. Together they replace counter
    // completely.
    writeLine(R"([{"name": "ramp",  "station": 1, "area": 3, "address": "2", "unit": "mm"},
                  {"name": "slow", "station": 2, "area": 3, "address": "0"}])");
    ASSERT_EQ(tool.post(QStringLiteral("/api/reload"), {}).status, 200);
    QJsonObject plan;
    ASSERT_TRUE(WaitFor([&] {
        plan = tool.get(QStringLiteral("/api/plan")).json();
        // The reload answers before this is known to hold, so the plan is fetched again until the
        // new variable is in it.
        return PlanVariables(plan).contains(QLatin1String("ramp"));
    })) << QJsonDocument(plan).toJson().constData();
    QStringList names = PlanVariables(plan);
    // Sorted because the order of the requests is the planner's choice; what matters is that these
    // two names are there and counter is not.
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("ramp"), QStringLiteral("slow")}));
    EXPECT_EQ(plan.value(QLatin1String("planner")).toString(), QStringLiteral("wire"));
    EXPECT_GT(plan.value(QLatin1String("wire_time_us")).toDouble(), 0);
    // Neither file gives a period, so the capacity member has to be present in both plans or
    // absent from both.
    EXPECT_EQ(plan.contains(QLatin1String("capacity")), first.contains(QLatin1String("capacity")))
        << "the scan classes as at a start";
    ASSERT_TRUE(WaitFor([&] {
        metrics = tool.get(QStringLiteral("/metrics")).body;
        return metrics.contains(R"(orvex_value{line="demo",station="1",name="ramp",unit="mm"})");
    })) << metrics.constData();
    // Reads the scrape that already shows the new gauge, so the old one is checked at a moment
    // when the reload has reached the metrics.
    EXPECT_FALSE(metrics.contains("name=\"counter\"")) << "a gauge of a variable that is gone";
}

} // namespace

// The tests have a main of their own because Qt wants a QCoreApplication before QProcess and other
// event-driven classes are used. It is made first and lives until every test has run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
