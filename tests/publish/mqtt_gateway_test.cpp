// The gateway in this process against a private Mosquitto broker, watched by
// an independent libmosquitto subscriber: what arrives, with which retain
// flag, when; writes and their results; a broker that goes away; credentials.
#include "broker.h"
#include "publish/mqtt_gateway.h"
#include "publish/mqtt_topics.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Drives a gateway through a real broker and judges it by what a separate subscriber recorded.
// Tests on the fixture share its broker and watcher, and the watcher subscribes before a gateway
// starts, so it sees the first messages live; the credentials and TLS tests set up brokers of
// their own. Waiting pumps the Qt events that the gateway lives on, so a test has to wait, not
// just look, before it reads results. That something was not sent is mostly shown by sending a
// marker afterwards and looking at what came before it.
QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Shared by the gateway's options and the watcher's filter, which must agree: Topic("1/level") is
// orvex/test/1/level, and the watcher listens on orvex/test/#.
const QString Prefix = Text("orvex/test");

QString Topic(const char *below)
{
    return Prefix + QLatin1Char('/') + Text(below);
}

// A payload that is not a JSON object gives an empty object, whose members read as 0, false or an
// empty string, so a malformed message shows up as a failed comparison.
QJsonObject Json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The time is the moment of the call, so two calls with the same value and quality still differ in
// time. The tests of unchanged values rely on the gateway not taking that for a change.
PublishedValue Value(int station, const QString &name, const QJsonValue &value,
                     const char *quality = "good")
{
    return {station, name, value, Text(quality), QDateTime::currentDateTimeUtc(), QString(), {}};
}

// GoogleTest makes a new fixture object for each test, so a test starts with a new broker and an
// empty watcher, and no retained message of an earlier test can reach it.
class GatewayTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.start());
        // The filter covers the command topics too, so commands the watcher publishes itself come
        // back to it and are recorded among the gateway's messages.
        ASSERT_TRUE(watcher.connect(broker.port(), Prefix + Text("/#")));
    }

    MqttOptions Options() const
    {
        MqttOptions o;
        QString error;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(ParseMqttUrl(broker.url(), &o, &error));
        o.prefix = Prefix;
        return o;
    }

    // Returns once a state message of the gateway is recorded. One left from an earlier run would
    // end the wait at once, so a test that starts a second gateway clears the watcher first. A
    // fatal failure in here leaves only this helper; the calling test goes on.
    void Start(MqttGateway &gateway, const MqttOptions &o)
    {
        QString error;
        ASSERT_TRUE(gateway.start(o, &error)) << error.toStdString();
        ASSERT_TRUE(watcher.waitForTopic(Topic("state")));
    }

    // Messages are delivered in order on one connection: once a marker sent
    // after some action has arrived, anything the action sent has too.
    void Settle(MqttGateway &gateway)
    {
        // Static, so the number keeps growing across calls and tests. A repeated value would be
        // held back as unchanged, and an older marker could be mistaken for the new one.
        static int marker = 0;
        const QString name = Text("marker");
        // Station 250 is within the accepted range, as 256 is refused below, and is used by no
        // test for its own values, so markers do not mix with the topics under test.
        gateway.publishValue(Value(250, name, ++marker));
        const int expected = marker;
        ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
            for (const Received &r : watcher.on(Topic("250/marker"))) {
                if (Json(r.payload)[Text("value")].toInt() == expected)
                    return true;
            }
            return false;
        }));
    }

    // Members are destroyed in reverse order and after the test's own locals: the gateway goes
    // first, then the watcher, and the broker last.
    Broker broker;
    Subscriber watcher;
};

TEST_F(GatewayTest, ValuesAndStatesArriveRetainedWithTheirPayloads)
{
    MqttGateway gateway;
    Start(gateway, Options());
    // Ten milliseconds, so that the expected text 09.010 also checks the padding to three digits.
    const QDateTime time(QDate(2026, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
    struct Row {
        PublishedValue value;
        const char *topic;
    };
    // The last two rows are about escaping. '/', '+' and '#' become %2F, %2B and %23, because MQTT
    // reads the first as a level separator and the others as wildcards. A variable called "state"
    // has its 's' written as %73, or it would land on 2/state, where station 2 publishes its own
    // state. The row without a valid time expects a JSON null for it.
    const Row rows[] = {
        {{1, Text("level"), 12.5, Text("good"), time, QString(), {}}, "1/level"},
        {{1, Text("pair"), QJsonArray{1, 2}, Text("stale"), time, QString(), {}}, "1/pair"},
        {{2, Text("run"), true, Text("good"), time, QString(), {}}, "2/run"},
        {{2, Text("never"), QJsonValue(QJsonValue::Null), Text("bad"), QDateTime(), QString(), {}},
         "2/never"},
        {{2, Text("tank/a+b#"), 3.0, Text("good"), time, QString(), {}}, "2/tank%2Fa%2Bb%23"},
        {{2, Text("state"), 4.0, Text("good"), time, QString(), {}}, "2/%73tate"},
    };
    gateway.publishStation({1, Text("online")});
    gateway.publishStation({2, Text("offline")});
    for (const Row &row : rows)
        ASSERT_TRUE(gateway.publishValue(row.value));
    // Both calls must be turned down by their return value: station 256 is out of range, and an
    // empty name would leave an empty topic level.
    EXPECT_FALSE(gateway.publishValue({256, Text("x"), 1.0, Text("good"), time, QString(), {}}));
    EXPECT_FALSE(gateway.publishValue({1, QString(), 1.0, Text("good"), time, QString(), {}}));
    Settle(gateway);

    // A subscriber that comes later sees every topic's last message, retained.
    Subscriber late;
    ASSERT_TRUE(late.connect(broker.port(), Prefix + Text("/#")));
    ASSERT_TRUE(late.waitForTopic(Topic("2/%73tate")));
    // Ten topics hold a retained message by now: the gateway's state, two station states, six
    // values and the marker from Settle.
    ASSERT_TRUE(late.waitFor([](const QList<Received> &m) { return m.size() >= 10; }));
    // Checks that a topic gave exactly one message, flagged as retained, and returns its payload.
    // When nothing came it returns an empty one, so the comparisons that follow fail instead of
    // reading the first element of an empty list.
    const auto only = [&](const char *topic) {
        const QList<Received> got = late.on(Topic(topic));
        EXPECT_EQ(got.size(), 1) << topic;
        EXPECT_TRUE(!got.isEmpty() && got.first().retained) << topic;
        return got.isEmpty() ? QByteArray() : got.first().payload;
    };
    EXPECT_EQ(only("state"), QByteArray("online"));
    EXPECT_EQ(only("1/state"), QByteArray("online"));
    EXPECT_EQ(only("2/state"), QByteArray("offline"));
    for (const Row &row : rows) {
        const QJsonObject o = Json(only(row.topic));
        EXPECT_EQ(o[Text("value")], row.value.value) << row.topic;
        EXPECT_EQ(o[Text("quality")].toString(), row.value.quality) << row.topic;
        EXPECT_EQ(o[Text("time")], row.value.time.isValid()
                                       ? QJsonValue(Text("2026-05-06T07:08:09.010Z"))
                                       : QJsonValue(QJsonValue::Null))
            << row.topic;
    }
    EXPECT_TRUE(late.on(Topic("256/x")).isEmpty());
}

TEST_F(GatewayTest, SentOnAChangeOfValueOrQualityOnly)
{
    MqttGateway gateway;
    Start(gateway, Options()); // every 60 s: no periodic send within the test
    const QString name = Text("level");
    // Eight scans, four messages. The second and third repeat the first; the fourth changes the
    // quality; the fifth repeats it; the sixth changes the value; the seventh changes the quality
    // back; the eighth repeats it. No events are pumped between the calls, so this also shows that
    // while connected, changes in quick succession are not merged into the last one.
    const struct {
        double value;
        const char *quality;
    } scans[] = {{1, "good"},  {1, "good"},  {1, "good"}, {1, "stale"},
                 {1, "stale"}, {2, "stale"}, {2, "good"}, {2, "good"}};
    for (const auto &scan : scans)
        gateway.publishValue(Value(1, name, scan.value, scan.quality));
    // Without the marker a surplus message could still be on its way when the list is read, and
    // the test would pass wrongly.
    Settle(gateway);
    QStringList seen;
    for (const Received &r : watcher.on(Topic("1/level"))) {
        const QJsonObject o = Json(r.payload);
        seen << QString::number(o[Text("value")].toDouble()) + QLatin1Char(' ') +
                    o[Text("quality")].toString();
    }
    EXPECT_EQ(seen,
              (QStringList{Text("1 good"), Text("1 stale"), Text("2 stale"), Text("2 good")}));
    // A station state said again is not sent again either.
    gateway.publishStation({1, Text("online")});
    gateway.publishStation({1, Text("online")});
    gateway.publishStation({1, Text("offline")});
    Settle(gateway);
    QList<QByteArray> states;
    for (const Received &r : watcher.on(Topic("1/state")))
        states << r.payload;
    EXPECT_EQ(states, (QList<QByteArray>{"online", "offline"}));
}

TEST_F(GatewayTest, AnUnchangedValueIsSentAgainEveryPeriodWithItsLatestTime)
{
    MqttGateway gateway;
    MqttOptions o = Options();
    o.everySeconds = 1;
    Start(gateway, o);
    const QDateTime first = QDateTime::currentDateTimeUtc();
    gateway.publishValue({1, Text("level"), 7.0, Text("good"), first, QString(), {}});
    ASSERT_TRUE(watcher.waitForTopic(Topic("1/level")));
    // A made-up time one second ahead, not one waited for; it only has to differ from the first so
    // that the two can be told apart in the payload.
    const QDateTime later = first.addSecs(1);
    gateway.publishValue({1, Text("level"), 7.0, Text("good"), later, QString(), {}});
    // The first message goes out for the new value. The second call changes only the time and so
    // sends nothing by itself; the other two are periodic repeats, and the last must carry the
    // time of that second call.
    ASSERT_TRUE(watcher.waitFor(
        [&](const QList<Received> &) { return watcher.on(Topic("1/level")).size() >= 3; }));
    const QList<Received> got = watcher.on(Topic("1/level"));
    for (const Received &r : got)
        EXPECT_EQ(Json(r.payload)[Text("value")].toDouble(), 7.0);
    EXPECT_EQ(Json(got.last().payload)[Text("time")].toString(), later.toString(Qt::ISODateWithMs));
}

TEST_F(GatewayTest, WriteCommandsReachTheHandlerAndTheirResultIsPublished)
{
    MqttGateway gateway;
    MqttOptions o = Options();
    o.writesAllowed = true;
    QList<QPair<QString, QJsonValue>> handled;
    // Answers from within the call, so the result is on its way before the handler returns. It
    // records the station and the decoded name, which the rows compare with handledAs.
    gateway.setWriteHandler([&](int station, const QString &name, const QJsonValue &value,
                                MqttGateway::WriteDone done) {
        handled.append({QString::number(station) + QLatin1Char('/') + name, value});
        if (name == Text("locked"))
            done(false, Text("refused: locked is read-only"));
        else
            done(true, QString());
    });
    Start(gateway, o);
    gateway.publishStation(
        {1, Text("online")}); // the subscription is made on connect; see it has been
    Settle(gateway);
    struct Row {
        const char *station;
        const char *level; // as it appears in the topic
        QByteArray payload;
        bool reachesHandler;
        bool ok;
        const char *handledAs;
        QJsonValue value;
    };
    // 65,537 bytes that are still valid JSON, since white space may come before a value. The
    // refusal can therefore only come from the size, not from the parser.
    const QByteArray tooLarge = QByteArray(64 * 1024, ' ') + "1";
    // The first five rows reach the handler, among them "locked", which the handler itself
    // refuses. The other four are stopped before it: text that is not JSON, an object, an empty
    // payload and one that is too large.
    const Row rows[] = {
        {"1", "level", "12.5", true, true, "1/level", 12.5},
        {"1", "run", "true", true, true, "1/run", true},
        {"2", "pair", "[1, 2]", true, true, "2/pair", QJsonArray{1, 2}},
        {"2", "tank%2Flevel", "3", true, true, "2/tank/level", 3.0},
        {"3", "locked", "1", true, false, "3/locked", 1.0},
        {"1", "level", "abc", false, false, "", {}},
        {"1", "level", "{\"value\":1}", false, false, "", {}},
        {"1", "level", "", false, false, "", {}},
        {"1", "level", tooLarge, false, false, "", {}},
    };
    for (const Row &row : rows) {
        const QString set = Topic(row.station) + QLatin1Char('/') + Text(row.level) + Text("/set");
        // Several rows write to the same topic, so a result or a handled entry from the row before
        // would satisfy the checks of this one.
        watcher.clear();
        handled.clear();
        ASSERT_TRUE(watcher.publish(set, row.payload));
        ASSERT_TRUE(watcher.waitForTopic(set + Text("/result")))
            << row.payload.left(20).constData();
        const QList<Received> results = watcher.on(set + Text("/result"));
        ASSERT_EQ(results.size(), 1);
        // A retained result would be handed to later subscribers as if it had just been given,
        // long after the write it belongs to.
        EXPECT_FALSE(results.first().retained);
        const QJsonObject result = Json(results.first().payload);
        EXPECT_EQ(result[Text("ok")].toBool(), row.ok) << results.first().payload.constData();
        // The reason is empty exactly when the write went well; a refusal without an explanation
        // fails here.
        EXPECT_EQ(result[Text("reason")].toString().isEmpty(), row.ok)
            << results.first().payload.constData();
        if (row.reachesHandler) {
            ASSERT_EQ(handled.size(), 1) << row.level;
            EXPECT_EQ(handled.first().first, Text(row.handledAs));
            EXPECT_EQ(handled.first().second, row.value);
        } else {
            EXPECT_TRUE(handled.isEmpty()) << row.payload.left(20).constData();
            EXPECT_LT(results.first().payload.size(), 300); // the body is not echoed back
        }
    }
    // Counts just the four rows that were stopped before the handler. The write to "locked" was
    // refused by the handler and is not among them.
    EXPECT_EQ(gateway.statistics().writesRefused, 4u);
}

// The application may answer late and from its own thread; meanwhile the
// writes waiting for an answer are bounded, and one more is refused.
TEST_F(GatewayTest, WritesAnsweredLaterFromAnotherThreadAndTheirNumberBounded)
{
    MqttGateway gateway;
    MqttOptions o = Options();
    o.writesAllowed = true;
    // The handler only stores the callbacks, so these writes stay open until the test answers
    // them.
    std::vector<MqttGateway::WriteDone> waiting;
    gateway.setWriteHandler(
        [&](int, const QString &, const QJsonValue &, MqttGateway::WriteDone done) {
            waiting.push_back(std::move(done));
        });
    Start(gateway, o);
    Settle(gateway);
    // Commands 0 to MaxWritesInFlight - 1 fill the allowance, and the one numbered
    // MaxWritesInFlight, which is beyond - 1, is the first too many.
    const int beyond = mqtt::MaxWritesInFlight + 1;
    for (int i = 0; i < beyond; ++i)
        ASSERT_TRUE(watcher.publish(Topic("1/v%1/set").arg(i), QByteArray::number(i)));
    const QString refusedTopic = Topic("1/v%1/set/result").arg(beyond - 1);
    // This refusal is the only result that can arrive while the others are unanswered. Commands
    // come in the order they were sent, so once it is here the handler has been given all the
    // earlier ones and the size of waiting can be checked exactly.
    ASSERT_TRUE(watcher.waitForTopic(refusedTopic));
    EXPECT_TRUE(watcher.on(refusedTopic).first().payload.contains("too many"));
    ASSERT_EQ(int(waiting.size()), mqtt::MaxWritesInFlight);

    // The test's thread, which is also the gateway's, is blocked in join meanwhile, so an answer
    // must not wait for the gateway to process events or both would hang. As no events run until
    // then, the handler cannot add to waiting while this loop walks through it.
    std::thread answerer([&] {
        for (auto &done : waiting) {
            done(true, QString());
            done(false, Text("a second answer is ignored"));
        }
    });
    answerer.join();
    ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
        for (int i = 0; i < mqtt::MaxWritesInFlight; ++i) {
            if (watcher.on(Topic("1/v%1/set/result").arg(i)).isEmpty())
                return false;
        }
        return true;
    }));
    for (int i = 0; i < mqtt::MaxWritesInFlight; ++i) {
        const QList<Received> got = watcher.on(Topic("1/v%1/set/result").arg(i));
        ASSERT_EQ(got.size(), 1);
        // One message per topic, with ok true: the first answer was taken and the second, false
        // one left no trace.
        EXPECT_EQ(got.first().payload, QByteArray(R"({"ok":true,"reason":""})"));
    }
    // With the answers in, writes are taken again.
    ASSERT_TRUE(watcher.publish(Topic("1/again/set"), "1"));
    // Waits on the handler's list and not on a result, because this write is stored unanswered
    // like the others. The list was not emptied, hence the one more.
    ASSERT_TRUE(
        WaitUntil([&] { return waiting.size() == size_t(mqtt::MaxWritesInFlight) + 1; }, 8000));
}

// A flood of commands that all arrive before the gateway's thread gets to
// them (a busy host): each is answered once, in the order they came, though
// their results outnumber what the network takes at a time many times over.
TEST_F(GatewayTest, EveryCommandOfAFloodIsAnsweredOnceInOrder)
{
    constexpr int Commands = 2000;
    MqttGateway gateway;
    MqttOptions o = Options();
    o.writesAllowed = true; // and no handler: each is refused at once, with a result
    Start(gateway, o);
    Settle(gateway);
    watcher.clear();
    // Tells the watcher's own commands, which the broker sends back to it, from the gateway's
    // results, whose topics end in /result.
    const auto isCommand = [](const Received &r) { return r.topic.endsWith(Text("/set")); };
    for (int i = 0; i < Commands; ++i)
        ASSERT_TRUE(watcher.publish(Topic("1/v%1/set").arg(i), "1"));
    // The gateway's thread is kept from its events until the broker has
    // passed every command on (to the watcher, and so to the gateway too).
    QElapsedTimer waited;
    waited.start();
    while (std::count_if(watcher.messages().cbegin(), watcher.messages().cend(), isCommand) <
               Commands &&
           waited.elapsed() < 8000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // 4,000 messages: the 2,000 commands that came back to the watcher and one result for each.
    // The watcher was cleared after Settle, so the marker is not among them.
    ASSERT_TRUE(
        watcher.waitFor([&](const QList<Received> &m) { return m.size() >= 2 * Commands; }, 20000))
        << watcher.messages().size() << " messages; results dropped "
        << gateway.statistics().resultsDropped;
    QStringList answered;
    for (const Received &r : watcher.messages()) {
        if (!isCommand(r))
            answered.append(r.topic);
    }
    ASSERT_EQ(answered.size(), Commands);
    // Fatal, so a shift in the order stops at the first wrong index instead of reporting up to
    // 2,000 mismatches.
    for (int i = 0; i < Commands; ++i)
        ASSERT_EQ(answered.at(i), Topic("1/v%1/set/result").arg(i)) << i;
    const MqttStatistics counted = gateway.statistics();
    // The counters must agree with what the watcher saw: as many results as commands, none dropped
    // and none still queued.
    EXPECT_EQ(counted.commands, quint64(Commands));
    EXPECT_EQ(counted.results, quint64(Commands));
    EXPECT_EQ(counted.resultsDropped, 0u);
    EXPECT_EQ(counted.resultsWaiting, 0);
}

// A command on a topic at the protocol's limit leaves no room for the
// result's topic: the one result that cannot be sent is counted and said
// (with the topic cut short), and later commands are answered as ever.
TEST_F(GatewayTest, AResultThatCannotBeSentIsCountedAndSaid)
{
    MqttGateway gateway;
    MqttOptions o = Options();
    o.writesAllowed = true;
    QStringList problems;
    QObject::connect(&gateway, &MqttGateway::problem,
                     [&](const QString &message) { problems.append(message); });
    Start(gateway, o);
    Settle(gateway);
    // The station is written as 01, and the later result is expected under 01 as well: the
    // result's topic repeats the command's as it was sent, not with the number rewritten as 1.
    const QString head = Topic("01/");
    // The head, orvex/test/01/, takes 14 bytes and /set takes 4, so MaxTopicBytes - 18 letters
    // fill the topic exactly. All of it is ASCII, so characters and bytes are the same count.
    // Adding /result then goes past the limit.
    const QString longest =
        head + QString(mqtt::MaxTopicBytes - head.size() - 4, QLatin1Char('x')) + Text("/set");
    ASSERT_EQ(longest.toUtf8().size(), mqtt::MaxTopicBytes);
    ASSERT_TRUE(watcher.publish(longest, "1"));
    ASSERT_TRUE(WaitUntil([&] { return gateway.statistics().resultsDropped == 1; }, 8000));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains(Text("was not sent"))) << problems.first().toStdString();
    // The topic alone is far longer than this, so the bound holds only if the message shortens it.
    EXPECT_LT(problems.first().size(), 400);
    ASSERT_TRUE(watcher.publish(Topic("01/v/set"), "1"));
    ASSERT_TRUE(watcher.waitForTopic(Topic("01/v/set/result")));
    // Both commands are counted, the one whose result was dropped included: two commands, one
    // result sent, one dropped.
    EXPECT_EQ(gateway.statistics().commands, 2u);
    EXPECT_EQ(gateway.statistics().results, 1u);
}

TEST_F(GatewayTest, RetainedCommandsAndDisallowedWritesReachNoHandler)
{
    // A retained command left on the broker would be carried out again at
    // every reconnect: it is answered, not carried out.
    Subscriber commander;
    // The pattern matches nothing used here; this client only publishes.
    ASSERT_TRUE(commander.connect(broker.port(), Text("nothing/#")));
    // Published with the retain flag before a gateway exists, so the broker delivers it, marked as
    // retained, as soon as the gateway subscribes.
    ASSERT_TRUE(commander.publish(Topic("1/level/set"), "5", true));
    // Shared by both gateways below and checked once at the end, so a single call from either of
    // them fails the test.
    int calls = 0;
    const auto handler = [&](int, const QString &, const QJsonValue &,
                             MqttGateway::WriteDone done) {
        ++calls;
        done(true, QString());
    };
    {
        // Lives only in this block, so it is gone before the second gateway starts and cannot
        // answer the commands meant for that one.
        MqttGateway gateway;
        MqttOptions o = Options();
        o.writesAllowed = true;
        gateway.setWriteHandler(handler);
        Start(gateway, o);
        ASSERT_TRUE(watcher.waitForTopic(Topic("1/level/set/result")));
        EXPECT_FALSE(
            Json(watcher.on(Topic("1/level/set/result")).first().payload)[Text("ok")].toBool());
    }
    commander.publish(Topic("1/level/set"), QByteArray(), true); // clears the retained command
    // Removes the first gateway's state, which would end the wait in Start too early, and its
    // refusal, which the last check would take for one from the second gateway.
    watcher.clear();
    MqttGateway gateway;
    gateway.setWriteHandler(handler);
    Start(gateway, Options()); // writes not allowed
    ASSERT_TRUE(commander.publish(Topic("1/level/set"), "6"));
    Settle(gateway);
    ASSERT_TRUE(commander.publish(Topic("1/level/set"), "7"));
    Settle(gateway);
    EXPECT_EQ(calls, 0);
    // With writes allowed, the retained command above got a refusal. With writes not allowed there
    // is no answer at all, not even a refusal.
    EXPECT_TRUE(watcher.on(Topic("1/level/set/result")).isEmpty());
}

TEST_F(GatewayTest, ACleanStopSaysOfflineAndAStartAgainBeginsAfresh)
{
    MqttGateway gateway;
    Start(gateway, Options());
    gateway.publishValue(Value(1, Text("before"), 1.0));
    gateway.stop();
    // The first of the two is the "online" from Start, still recorded because the watcher was not
    // cleared; the last must be the "offline" of the stop.
    ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
        const QList<Received> got = watcher.on(Topic("state"));
        return got.size() >= 2 && got.last().payload == "offline";
    }));
    Subscriber late;
    ASSERT_TRUE(late.connect(broker.port(), Topic("state")));
    ASSERT_TRUE(late.waitForTopic(Topic("state")));
    EXPECT_EQ(late.on(Topic("state")).first().payload, QByteArray("offline"));
    EXPECT_TRUE(late.on(Topic("state")).first().retained);

    // Started again, the gateway says online and sends only what it is fed
    // from then on: nothing of the earlier run is sent again.
    watcher.clear();
    MqttOptions again = Options();
    // With the default period a value remembered from the first run would not be repeated within
    // the test, and its absence would prove nothing.
    again.everySeconds = 1;
    Start(gateway, again);
    EXPECT_EQ(watcher.on(Topic("state")).last().payload, QByteArray("online"));
    Settle(gateway);
    // A periodic pass has run once the marker comes again.
    ASSERT_TRUE(watcher.waitFor(
        [&](const QList<Received> &) { return watcher.on(Topic("250/marker")).size() >= 2; }));
    EXPECT_TRUE(watcher.on(Topic("1/before")).isEmpty());
}

// While the broker is away the gateway holds one payload per topic, however
// many scans go by; when it is back, the latest of each is there again, with
// the states, even though the restarted broker lost every retained message.
TEST_F(GatewayTest, ABrokerThatGoesAwayGetsTheLatestOfEveryTopicAgain)
{
    QList<bool> changes;
    MqttGateway gateway;
    QObject::connect(&gateway, &MqttGateway::connectionChanged, [&](bool up) { changes << up; });
    Start(gateway, Options());
    const QStringList names{Text("a"), Text("b"), Text("c")};
    gateway.publishStation({1, Text("online")});
    for (const QString &name : names)
        gateway.publishValue(Value(1, name, 0.0));
    Settle(gateway);

    ASSERT_TRUE(broker.stop());
    // The gateway notices the loss while events are pumped; without this wait the scans below
    // could still be handed to the old connection.
    ASSERT_TRUE(WaitUntil([&] { return !gateway.isConnected(); }, 5000));
    const int scansWhileDown = 500;
    for (int scan = 1; scan <= scansWhileDown; ++scan) {
        for (const QString &name : names)
            gateway.publishValue(Value(1, name, double(scan)));
    }
    gateway.publishStation({1, Text("offline")});
    const MqttStatistics down = gateway.statistics();
    // Three names and one station state, so at most four payloads are held. The 500 scans make
    // 1,500 values: the first three take a place each, and the other 499 * 3 = 1,497 replace one
    // that was waiting.
    EXPECT_LE(down.waiting, names.size() + 1);
    EXPECT_GE(down.superseded, quint64((scansWhileDown - 1) * names.size()));

    ASSERT_TRUE(broker.restart());
    // A new client, since the watcher's connection ended with the broker's first run.
    Subscriber after;
    ASSERT_TRUE(after.connect(broker.port(), Prefix + Text("/#")));
    ASSERT_TRUE(after.waitFor(
        [&](const QList<Received> &) {
            for (const QString &name : names) {
                const QList<Received> got = after.on(Prefix + Text("/1/") + name);
                if (got.isEmpty() ||
                    Json(got.last().payload)[Text("value")].toDouble() != scansWhileDown)
                    return false;
            }
            return !after.on(Topic("state")).isEmpty() && !after.on(Topic("1/state")).isEmpty();
        },
        40000));
    EXPECT_EQ(after.on(Topic("state")).last().payload, QByteArray("online"));
    EXPECT_EQ(after.on(Topic("1/state")).last().payload, QByteArray("offline"));
    // Had the scans been queued one by one, each topic would show some 500 messages here.
    for (const QString &name : names)
        EXPECT_LE(after.on(Prefix + Text("/1/") + name).size(), 2)
            << "nothing queued beyond the latest";
    const MqttStatistics back = gateway.statistics();
    // The first connection is not counted as a reconnect, and failed attempts while the broker was
    // away are not counted either.
    EXPECT_EQ(back.reconnects, 1u);
    EXPECT_EQ(back.waiting, 0);
    // One signal for the first connection, one for the loss and one for the return; attempts that
    // fail in between send none.
    EXPECT_EQ(changes, (QList<bool>{true, false, true}));
}

TEST(GatewayCredentials, PasswordFromAFileOrTheEnvironmentAndNeverInAMessage)
{
    const QByteArray password = "Pa55-w0rd-not-in-messages";
    Broker broker;
    ASSERT_TRUE(broker.start(Text("plant"), QString::fromUtf8(password)));
    Subscriber watcher;
    ASSERT_TRUE(watcher.connect(broker.port(), Prefix + Text("/#"), "plant", password));
    const QString passwordFile = broker.file(Text("gateway-password"));
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Ends in a newline, as a file written by an editor does. The "file" row connects only if
        // the gateway leaves the newline out of the password.
        f.write(password + "\n");
    }
    MqttOptions base;
    QString error;
    ASSERT_TRUE(ParseMqttUrl(broker.url(), &base, &error));
    base.prefix = Prefix;
    base.user = Text("plant");

    struct Row {
        const char *how;
        QString file;
        QByteArray environment;
        bool connects;
    };
    // The wrong password contains the right one, so the search through the problem messages also
    // catches a message that quotes the password that was tried.
    const Row rows[] = {
        {"file", passwordFile, QByteArray(), true},
        {"environment", QString(), password, true},
        {"wrong password", QString(), "wrong-" + password, false},
    };
    for (const Row &row : rows) {
        // The environment belongs to the whole process, so a row without a variable must remove
        // the one that might be set; otherwise the password file would not be what is being
        // tested.
        if (row.environment.isEmpty())
            qunsetenv(mqtt::PasswordVariable);
        else
            qputenv(mqtt::PasswordVariable, row.environment);
        watcher.clear();
        MqttGateway gateway;
        QStringList problems;
        QObject::connect(&gateway, &MqttGateway::problem, [&](const QString &m) { problems << m; });
        MqttOptions o = base;
        o.passwordFile = row.file;
        // Succeeds for the wrong password too: the refusal comes later, from the broker, and
        // arrives as a problem signal.
        ASSERT_TRUE(gateway.start(o, &error)) << row.how;
        if (row.connects) {
            EXPECT_TRUE(watcher.waitForTopic(Topic("state"))) << row.how;
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !problems.isEmpty(); }, 8000)) << row.how;
            EXPECT_TRUE(problems.first().contains(Text("refused")))
                << problems.first().toStdString();
            EXPECT_FALSE(gateway.isConnected());
        }
        for (const QString &p : problems)
            EXPECT_FALSE(p.toUtf8().contains(password)) << row.how;
    }
    qunsetenv(mqtt::PasswordVariable);
}

TEST(GatewayTls, TheBrokerAndTheLineCheckEachOthersCertificates)
{
    Broker broker;
    ASSERT_TRUE(broker.startWithTls());
    Subscriber watcher; // on the plain listener
    // Wider than the usual prefix, because each row publishes under one of its own, such as
    // orvex/trusted, which keeps the rows' messages apart without clearing the watcher.
    ASSERT_TRUE(watcher.connect(broker.port(), Text("orvex/#")));
    struct Row {
        const char *line;
        const char *ca;
        bool clientCertificate;
        bool connects;
    };
    const Row rows[] = {
        {"trusted", "ca.pem", true, true},
        {"unknownca", "other-ca.pem", true, false}, // the line does not trust the broker
        {"nocert", "ca.pem", false, false},         // the broker does not know the line
    };
    for (const Row &row : rows) {
        MqttOptions o;
        QString error;
        ASSERT_TRUE(ParseMqttUrl(Text("mqtts://127.0.0.1:%1").arg(broker.tlsPort()), &o, &error));
        o.prefix = Text("orvex/") + Text(row.line);
        o.caFile = broker.file(Text(row.ca));
        // With both paths left empty the gateway presents no certificate, and the TLS listener
        // asks for one.
        if (row.clientCertificate) {
            o.certFile = broker.file(Text("client.pem"));
            o.keyFile = broker.file(Text("client.key"));
        }
        MqttGateway gateway;
        QStringList problems;
        QObject::connect(&gateway, &MqttGateway::problem, [&](const QString &m) { problems << m; });
        ASSERT_TRUE(gateway.start(o, &error)) << error.toStdString();
        // Handed over right after the start, without waiting for the connection; in the trusted
        // row it still has to arrive, so the gateway must hold it until the line is up.
        gateway.publishValue(Value(1, Text("level"), 5.0));
        const QString topic = o.prefix + Text("/1/level");
        if (row.connects) {
            ASSERT_TRUE(watcher.waitForTopic(topic)) << row.line;
            EXPECT_EQ(QJsonDocument::fromJson(watcher.on(topic).first().payload)
                          .object()[Text("value")]
                          .toDouble(),
                      5.0);
        } else {
            // Given the time a trusted line needs many times over.
            WaitUntil([] { return false; }, 1500);
            EXPECT_FALSE(gateway.isConnected()) << row.line;
            EXPECT_TRUE(watcher.on(topic).isEmpty()) << row.line;
            // Said, and said once, however often the gateway tries again.
            ASSERT_EQ(problems.size(), 1) << row.line;
            EXPECT_TRUE(problems.first().contains(QString::number(broker.tlsPort())))
                << problems.first().toStdString();
        }
    }
}

} // namespace
