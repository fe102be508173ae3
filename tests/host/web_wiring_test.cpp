// The pieces between a run and its web view: the --http address, a JSON
// value turned into --write text and a read value back into JSON, and the
// feed that keeps a fast line's exchanges from piling up.
#include "app/http_options.h"
#include "app/web_feed.h"
#include "app/web_requests.h"
#include "views/exchange_json.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Tests the conversions at the edge of the web view and the feed behind it. Listen texts become an
// address and a port, JSON values become write text and read text becomes JSON, and exchange
// events become JSON objects. The feed tests hand events and snapshots to a WebFeed, call push
// themselves instead of waiting for its timer, and look at what the Fed recorder received through
// its three callbacks. Exchange makes numbered events whose request, outcome and times follow from
// the number, so the totals can be worked out.
TEST(HttpListen, AddressAndPort)
{
    struct Case {
        const char *text;
        bool ok;
        const char *address;
        quint16 port;
    };
    const Case cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0", true, "127.0.0.1", 0},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"192.168.1.20:65535", true, "192.168.1.20", 65535},
        {"localhost:8080", true, "localhost", 8080},
        {"[::1]:8080", true, "::1", 8080},
        {"[::]:1", true, "::", 1},
        {"65536", false, "", 0},
        {"-1", false, "", 0},
        {"", false, "", 0},
        {"http", false, "", 0},
        {"plant.local:80", false, "", 0},
        {"300.1.1.1:80", false, "", 0},
        {"::1:8080", false, "", 0},
        {"[::1]8080", false, "", 0},
        {"127.0.0.1:", false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QString address;
        // Starts at 1 so that the cases expecting port 0 pass only if the parser really stores it.
        quint16 port = 1;
        QString why;
        EXPECT_EQ(ParseHttpListen(QString::fromLatin1(c.text), &address, &port, &why), c.ok)
            << qPrintable(why);
        if (c.ok) {
            EXPECT_EQ(address, QLatin1String(c.address));
            EXPECT_EQ(port, c.port);
        } else {
            // A refusal promises a reason and nothing about the address or port, which are not
            // looked at.
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(WebRequestValues, JsonToWriteText)
{
    struct Case {
        QJsonValue value;
        bool ok;
        const char *text;
    };
    // Numbers use the short form that reads back alike: 0.1 stays "0.1", 1e10 is written out and
    // 1e300 keeps its exponent. Negative zero loses its sign. An array becomes a comma-separated
    // list, which is why a comma inside one element, an empty array and nesting are refused.
    const Case cases[] = {
        {42, true, "42"},
        {-40, true, "-40"},
        {2.5, true, "2.5"},
        {0.1, true, "0.1"},
        {1e10, true, "10000000000"},
        {-0.0, true, "0"},
        {1e300, true, "1e+300"},
        {true, true, "1"},
        {false, true, "0"},
        {QStringLiteral("12.5"), true, "12.5"},
        {QStringLiteral("abc"), true, "abc"}, // the kit's own check says what is wrong with it
        {QJsonArray{1, 0, true}, true, "1,0,1"},
        {QJsonArray{QStringLiteral("1,2")}, false, ""}, // one element may not be two values
        {QJsonArray{}, false, ""},
        {QJsonArray{QJsonArray{1}}, false, ""},
        {QJsonValue(QJsonValue::Null), false, ""},
        {QJsonObject{{QStringLiteral("v"), 1}}, false, ""},
    };
    for (const Case &c : cases) {
        // QJsonDocument holds only an array or an object at its top, so the value is wrapped in an
        // array to be printed in the trace.
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).constData());
        QString text;
        QString why;
        EXPECT_EQ(WriteTextOf(c.value, &text, &why), c.ok);
        if (c.ok)
            EXPECT_EQ(text, QLatin1String(c.text));
        else
            EXPECT_FALSE(why.isEmpty());
    }
}

TEST(WebRequestValues, ReadTextToJson)
{
    EXPECT_EQ(ReadValueJson(QStringLiteral("1234")), QJsonValue(1234));
    EXPECT_EQ(ReadValueJson(QStringLiteral("-2.5")), QJsonValue(-2.5));
    EXPECT_EQ(ReadValueJson(QStringLiteral("1,0,1")), QJsonValue(QJsonArray{1, 0, 1}));
    // JSON has no number for nan or infinity, so such text stays text. In a list one element of
    // that kind keeps the whole list as text instead of giving a mixed array.
    EXPECT_EQ(ReadValueJson(QStringLiteral("nan")), QJsonValue(QStringLiteral("nan")));
    EXPECT_EQ(ReadValueJson(QStringLiteral("1,inf")), QJsonValue(QStringLiteral("1,inf")));
    EXPECT_EQ(ReadValueJson(QStringLiteral("1,x")), QJsonValue(QStringLiteral("1,x")));
}

// The reply is five bytes, as expectedLength says. Every tenth event, 0 included, is a timeout,
// and each lasts 300 us. The added request byte keeps only the low eight bits of n, so it repeats
// after 256 events.
orvex::ExchangeEvent Exchange(int n)
{
    orvex::ExchangeEvent e;
    e.station = 1;
    e.request = QByteArray::fromHex("010400000001");
    e.request.append(char(n)); // tells the events apart
    e.reply = QByteArray::fromHex("0104020000");
    e.expectedLength = 5;
    e.outcome = n % 10 == 0 ? orvex::ExchangeOutcome::Timeout : orvex::ExchangeOutcome::Good;
    e.sentUs = 1000 * n;
    e.doneUs = 1000 * n + 300;
    return e;
}

TEST(ExchangeJson, FieldsOfTheTrace)
{
    orvex::ExchangeEvent e = Exchange(0x1F);
    e.outcome = orvex::ExchangeOutcome::Good;
    e.resultText = QStringLiteral("good (1)");
    // The kit's monotonic clock at 1 s after the epoch's 2026-01-02T03:04:05.000Z.
    const qint64 wallOffsetUs = 1767323045000000LL - 1000000;
    // Added to the offset, this is 250 ms past the full second, hence ".250" in the time. The time
    // is that of sending: the end, 1234 us later, would show as ".251".
    e.sentUs = 1000000 + 250000;
    e.doneUs = e.sentUs + 1234;
    const QJsonObject o = ExchangeJson(e, wallOffsetUs, false);
    EXPECT_EQ(o.value(QLatin1String("station")).toInt(), 1);
    EXPECT_EQ(o.value(QLatin1String("request")).toString(), QStringLiteral("01 04 00 00 00 01 1F"));
    EXPECT_EQ(o.value(QLatin1String("reply")).toString(), QStringLiteral("01 04 02 00 00"));
    EXPECT_EQ(o.value(QLatin1String("outcome")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(o.value(QLatin1String("duration_us")).toInt(), 1234);
    EXPECT_EQ(o.value(QLatin1String("time")).toString(),
              QStringLiteral("2026-01-02T03:04:05.250Z"));
    EXPECT_TRUE(
        o.value(QLatin1String("meaning")).toString().endsWith(QLatin1String("driver: good (1)")));
    e.reply.clear();
    EXPECT_EQ(ExchangeJson(e, 0, false).value(QLatin1String("reply")).toString(), QString());

    struct Case {
        orvex::ExchangeOutcome outcome;
        bool skipped;
        const char *word;
    };
    // The exception code is set for all of these but shows only in the Exception case. The last
    // case is a timeout marked as skipped, and the mark wins over the outcome.
    const Case cases[] = {
        {orvex::ExchangeOutcome::Good, false, "ok"},
        {orvex::ExchangeOutcome::Timeout, false, "timeout"},
        {orvex::ExchangeOutcome::CrcFailure, false, "crc"},
        {orvex::ExchangeOutcome::WrongLength, false, "length"},
        {orvex::ExchangeOutcome::Exception, false, "exception 2"},
        {orvex::ExchangeOutcome::Broadcast, false, "broadcast"},
        {orvex::ExchangeOutcome::LineFailure, false, "line-failure"},
        {orvex::ExchangeOutcome::Timeout, true, "skipped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        e.outcome = c.outcome;
        e.exceptionCode = 2;
        e.skipped = c.skipped;
        const QJsonObject counted = ExchangeCountJson(e);
        EXPECT_EQ(counted.value(QLatin1String("outcome")).toString(), QLatin1String(c.word));
        // Nothing went over the wire for a skipped exchange: no time to count.
        EXPECT_EQ(counted.contains(QLatin1String("duration_us")), !c.skipped);
    }
}

// Records what a feed sends. The callbacks hold a pointer to this object, so it must outlive the
// feed and stay where it is; the tests declare it first.
struct Fed {
    QList<QJsonObject> snapshots;
    QJsonArray latencies; // of the last summary
    QList<QJsonObject> pushed;
    QList<QJsonObject> counted;
    WebFeedTarget target()
    {
        return {[this](const SnapshotWriter &text, const QJsonObject &summary) {
                    // The writer is called here, within the callback, so in both text modes the
                    // snapshot is checked as the text a view would get.
                    const QJsonObject o = QJsonDocument::fromJson(text()).object();
                    // The summary is the object's counters, not other values.
                    EXPECT_EQ(summary.value(QLatin1String("scan")), o.value(QLatin1String("scan")));
                    EXPECT_EQ(summary.value(QLatin1String("stats")),
                              o.value(QLatin1String("stats")));
                    snapshots.append(o);
                    latencies = summary.value(QLatin1String("write_latency_ms")).toArray();
                },
                [this](const QJsonObject &o) { pushed.append(o); },
                [this](const QJsonObject &o) { counted.append(o); }};
    }
};

TEST(WebFeed, KeepsTheNewestExchangesAndCountsTheRest)
{
    int argc = 1;
    char name[] = "web_wiring_test";
    char *argv[] = {name, nullptr};
    // No event loop runs in this test, so the timer cannot push between the calls below. The
    // application keeps references to argc and argv, which therefore are declared before it.
    QCoreApplication app(argc, argv); // the feed's push timer
    Fed fed;
    WebFeed feed(fed.target(), false, SnapshotTextBy::FeedOnDemand);
    const int burst = 10 * WebExchangesPerPush + 7;
    for (int n = 0; n < burst; ++n)
        feed.onExchange(Exchange(n));
    feed.push();
    ASSERT_EQ(fed.pushed.size(), WebExchangesPerPush);
    ASSERT_EQ(fed.counted.size(), burst - WebExchangesPerPush);
    // Every exchange is counted once, pushed or not, so /metrics sees all.
    int timeouts = 0;
    for (const QList<QJsonObject> *list : {&fed.pushed, &fed.counted}) {
        for (const QJsonObject &o : *list)
            timeouts += o.value(QLatin1String("outcome")).toString() == QLatin1String("timeout");
    }
    // The timeouts are the multiples of 10 from 0 to burst - 1, which is burst / 10 rounded up: a
    // burst of 27 would have 0, 10 and 20, and (27 + 9) / 10 = 3.
    EXPECT_EQ(timeouts, (burst + 9) / 10);
    // The newest are the ones pushed, in order, with their frames.
    const int firstPushed = burst - WebExchangesPerPush;
    // The request ends in the event's number modulo 256 as two upper-case hex digits, so the first
    // one pushed must be the oldest of the newest WebExchangesPerPush events.
    EXPECT_TRUE(
        fed.pushed.first()
            .value(QLatin1String("request"))
            .toString()
            .endsWith(
                QStringLiteral("%1").arg(firstPushed % 256, 2, 16, QLatin1Char('0')).toUpper()));
    EXPECT_EQ(fed.pushed.last().value(QLatin1String("duration_us")).toInt(), 300);
    EXPECT_EQ(fed.counted.first().value(QLatin1String("duration_us")).toInt(), 300);
    // Nothing is pushed twice.
    feed.push();
    EXPECT_EQ(fed.pushed.size(), WebExchangesPerPush);
    EXPECT_TRUE(fed.snapshots.isEmpty());
}

// The same whether the text is shared with the other outputs or written by
// the feed when the view asks for it.
TEST(WebFeed, PushesTheLatestSnapshotWithTheRequestsEndedSince)
{
    int argc = 1;
    char name[] = "web_wiring_test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (const SnapshotTextBy textBy :
         {SnapshotTextBy::OtherOutputs, SnapshotTextBy::FeedOnDemand}) {
        SCOPED_TRACE(textBy == SnapshotTextBy::OtherOutputs ? "shared" : "on demand");
        Fed fed;
        WebFeed feed(fed.target(), false, textBy);
        orvex::Snapshot s;
        s.variables.append(orvex::VariableSnapshot());
        for (qint64 scan = 1; scan <= 50; ++scan) {
            s.scans = scan;
            s.variables[0].name = QStringLiteral("v%1").arg(scan);
            // Only scans 10, 20, 30, 40 and 50 carry a latency. The first four belong to snapshots
            // that are replaced before the push, so they arrive only if the feed gathers them.
            s.writeLatenciesMs = scan % 10 == 0 ? QList<double>{double(scan)} : QList<double>();
            feed.onSnapshot(s);
        }
        orvex::RequestOutcome done;
        done.variable = QStringLiteral("setpoint");
        // Requests are reported apart from snapshots and travel with the next one pushed, here
        // scan 50.
        feed.onRequestFinished(done);
        feed.push();
        ASSERT_EQ(fed.snapshots.size(), 1);
        const QJsonObject first = fed.snapshots.first();
        EXPECT_EQ(first.value(QLatin1String("scan")).toInt(), 50);
        EXPECT_EQ(first.value(QLatin1String("requests")).toArray().size(), 1);
        EXPECT_EQ(first.value(QLatin1String("variables"))
                      .toArray()
                      .at(0)
                      .toObject()
                      .value(QLatin1String("name"))
                      .toString(),
                  QLatin1String("v50"));
        // The writes confirmed in the snapshots replaced are still told, for /metrics.
        EXPECT_EQ(fed.latencies, (QJsonArray{10, 20, 30, 40, 50}));
        feed.push();
        EXPECT_EQ(fed.snapshots.size(), 1) << "the same snapshot again";
        // 50 snapshots came in and one went out; the second push had nothing new and adds nothing
        // to the count.
        EXPECT_EQ(feed.droppedSnapshots(), 49u) << "the ones a newer one replaced";
        // The last snapshot of a run goes at once, not at the next tick.
        s.scans = 51;
        s.trigger = orvex::Snapshot::Trigger::Final;
        feed.onSnapshot(s);
        // No push is called after the final snapshot: onSnapshot has to send it itself, before it
        // returns.
        ASSERT_EQ(fed.snapshots.size(), 2);
        EXPECT_EQ(fed.snapshots.last().value(QLatin1String("scan")).toInt(), 51);
        // The finished request went out with scan 50 and must not be told again.
        EXPECT_TRUE(fed.snapshots.last().value(QLatin1String("requests")).toArray().isEmpty());
    }
}

} // namespace
