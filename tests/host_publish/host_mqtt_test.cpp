// orvex-host into a private Mosquitto broker, as a plant runs it: the values
// and states of the embedded PLC with their payloads and retain flags, writes
// on set topics that reach an orvex-plc-sim PLC, bad commands refused, a
// broker restarted without its retained messages given them back, and three
// lines into one broker seen by one subscriber.
#include "publish_support.h"

#include "../host/cli_support.h"
#include "publish/mqtt_options.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <array>

namespace {

const QString Demo = QStringLiteral(ORVEX_DEMO_VARS);
const QStringList DemoNames{
    QStringLiteral("counter"),  QStringLiteral("ramp"),       QStringLiteral("wave"),
    QStringLiteral("setpoint"), QStringLiteral("toggles"),    QStringLiteral("light"),
    QStringLiteral("lamp"),     QStringLiteral("slow_count"), QStringLiteral("temperature")};
const QString PlcLine = QStringLiteral("115200");

// The topics of the demo variables under a prefix, station 1 and 2 as the file has them.
QStringList DemoTopics(const QString &prefix)
{
    QStringList topics;
    for (const QString &name : DemoNames) {
        const int station = name == S("slow_count") || name == S("temperature") ? 2 : 1;
        topics.append(S("%1/%2/%3").arg(prefix).arg(station).arg(name));
    }
    return topics;
}

QJsonObject VariableOf(const QJsonObject &scan, const QString &name)
{
    for (const QJsonValue &v : scan[S("variables")].toArray()) {
        if (v[S("name")].toString() == name)
            return v.toObject();
    }
    return QJsonObject();
}

// The demo variables and one at station 9, which nobody answers for.
QString DemoWithAbsentStation(const QTemporaryDir &dir)
{
    QFile demo(Demo);
    if (!demo.open(QIODevice::ReadOnly))
        return QString();
    QByteArray vars = demo.readAll().trimmed();
    vars.chop(1); // the closing bracket
    vars += R"(, {"name": "absent", "station": 9, "area": 3, "address": "0"}])";
    return WriteFile(dir.filePath(S("vars.json")), vars);
}

QStringList PlcArguments(const SeparatePlc &plc)
{
    return {S("--port"), plc.hostEnd(), S("--baud"),    PlcLine,
            S("--vars"), Demo,          S("--timeout"), S("200")};
}

TEST(HostMqtt, ValuesAndStatesGoOutRetainedWithTheLastScansValues)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    QTemporaryDir dir;
    const QString varsFile = DemoWithAbsentStation(dir);
    Subscriber live;
    ASSERT_TRUE(live.connect(broker.port(), S("orvex/demo/#")));

    const HostRun run = RunOrvexHost({S("--mqtt"), broker.url(), S("--line-name"), S("demo"),
                                      S("--vars"), varsFile, S("--scans"), S("5"), S("--json"),
                                      S("--timeout"), S("30"), S("--retries"), S("0")});
    ASSERT_TRUE(run.finished) << run.err.constData();
    // The absent station is never read, which the exit status tells a script.
    ASSERT_EQ(run.exitCode, 1) << run.err.constData();
    EXPECT_TRUE(run.err.contains("never read: absent")) << run.err.constData();
    const QJsonObject last = run.jsonLines().last();

    QStringList topics = DemoTopics(S("orvex/demo"));
    topics << S("orvex/demo/9/absent") << S("orvex/demo/state") << S("orvex/demo/1/state")
           << S("orvex/demo/2/state") << S("orvex/demo/9/state");
    // The tool's own state went online while it ran, offline at its clean stop.
    ASSERT_TRUE(live.waitFor([](const QList<Received> &m) {
        const QMap<QString, Received> l = Latest(m);
        return l.contains(S("orvex/demo/state")) && l[S("orvex/demo/state")].payload == "offline";
    }));
    EXPECT_EQ(live.on(S("orvex/demo/state")).first().payload, QByteArray("online"));

    const QMap<QString, Received> held =
        RetainedOnceThere(broker.port(), S("orvex/demo/#"), topics);
    for (const QString &t : topics) {
        ASSERT_TRUE(held.contains(t)) << t.toStdString();
        EXPECT_TRUE(held[t].retained) << t.toStdString();
    }
    // The run is over: the values stay with the broker, marked stale, since
    // nothing refreshes them any more, and every station is offline.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QString &name : DemoNames) {
        const QJsonObject p =
            Json(held[DemoTopics(S("orvex/demo"))[DemoNames.indexOf(name)]].payload);
        EXPECT_EQ(p[S("value")], VariableOf(last, name)[S("value")]) << name.toStdString();
        EXPECT_EQ(p[S("quality")].toString(), S("stale")) << name.toStdString();
        const QDateTime time = QDateTime::fromString(p[S("time")].toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(time.isValid()) << name.toStdString();
        EXPECT_EQ(time.timeSpec(), Qt::UTC);
        EXPECT_LE(now - time.toMSecsSinceEpoch(), 30000) << name.toStdString();
        EXPECT_EQ(time, QDateTime::fromString(VariableOf(last, name)[S("last_good")].toString(),
                                              Qt::ISODateWithMs))
            << "the time of the last good read, not of the stop: " << name.toStdString();
    }
    EXPECT_TRUE(Json(held[S("orvex/demo/1/toggles")].payload)[S("value")].isArray());
    // Never read: bad, no value, no time; its station offline once given up.
    EXPECT_EQ(held[S("orvex/demo/9/absent")].payload,
              QByteArray(R"({"quality":"bad","time":null,"value":null})"));
    for (const char *station : {"1", "2", "9"})
        EXPECT_EQ(held[S("orvex/demo/%1/state").arg(QLatin1String(station))].payload,
                  QByteArray("offline"))
            << station;
    EXPECT_EQ(held[S("orvex/demo/state")].payload, QByteArray("offline"));

    // The line's own state is the last word: a consumer that sees it offline
    // has every station and value of the stop already.
    const QList<Received> all = live.messages();
    int lineOffline = -1;
    int lastOther = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].topic == S("orvex/demo/state"))
            lineOffline = all[i].payload == "offline" ? i : lineOffline;
        else
            lastOther = i;
    }
    EXPECT_GT(lineOffline, lastOther);
}

TEST(HostMqtt, WritesOnSetTopicsReachThePlcAndBadOnesAreRefusedWritingNothing)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    SeparatePlc plc;
    ASSERT_TRUE(plc.start());
    // No --line-name: the line goes by its device's name.
    const QString prefix = S("orvex/ttyB");
    Subscriber watcher;
    ASSERT_TRUE(watcher.connect(broker.port(), prefix + S("/#")));
    HostProcess host;
    QTemporaryDir dir;
    ASSERT_TRUE(host.start({S("--port"), plc.hostEnd(), S("--baud"), PlcLine, S("--vars"),
                            DemoWithAbsentStation(dir), S("--timeout"), S("50"), S("--retries"),
                            S("0"), S("--mqtt"), broker.url(), S("--mqtt-writes"), S("--plain")}));
    ASSERT_TRUE(watcher.waitForTopic(prefix + S("/1/setpoint"))) << host.err().constData();

    struct Command {
        const char *topic; // under the prefix
        QByteArray payload;
        bool ok;
        const char *reason; // how it begins
    };
    const Command commands[] = {
        {"1/setpoint", "-1234", true, "written"},
        {"1/light", "[0, 1, 1, 0]", true, "written"},
        {"1/lamp", "true", true, "written"},
        {"1/setpoint", "abc", false, "refused: a write command is a number"},
        {"1/setpoint", "70000", false, "refused: \"70000\" is not an int16 value"},
        {"1/setpoint", "2.5", false, "refused: \"2.5\" is not an int16 value"},
        {"1/setpoint", "{\"value\": 1}", false, "refused"},
        {"1/setpoint", "", false, "refused"},
        {"1/light", "[1, 0]", false, "refused: \"light\" holds 4 value(s), 2 given"},
        {"1/toggles", "1", false,
         "refused: \"toggles\" lies in area 0 (inputs), which cannot be written"},
        {"2/setpoint", "5", false, "refused: \"setpoint\" is a variable of station 1, not 2"},
        {"1/nothing", "5", false, "refused: no variable named \"nothing\""},
        {"9/absent", "5", false, "given up: nothing received"},
    };
    for (const Command &c : commands) {
        const QString result = prefix + S("/") + S(c.topic) + S("/set/result");
        const int before = int(watcher.on(result).size());
        ASSERT_TRUE(watcher.publish(prefix + S("/") + S(c.topic) + S("/set"), c.payload));
        ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
            return watcher.on(result).size() > before;
        })) << c.topic
            << " " << c.payload.constData();
        const Received got = watcher.on(result).last();
        const QJsonObject outcome = Json(got.payload);
        EXPECT_EQ(outcome[S("ok")].toBool(), c.ok)
            << c.topic << " " << c.payload.constData() << " " << got.payload.constData();
        EXPECT_TRUE(outcome[S("reason")].toString().startsWith(S(c.reason)))
            << got.payload.constData();
        EXPECT_FALSE(got.retained);
    }
    // The cyclic reads bring the written values back from the PLC.
    ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &m) {
        const QMap<QString, Received> l = Latest(m);
        return Json(l[prefix + S("/1/setpoint")].payload)[S("value")] == QJsonValue(-1234) &&
               Json(l[prefix + S("/1/light")].payload)[S("value")] ==
                   QJsonValue(QJsonArray{0, 1, 1, 0}) &&
               Json(l[prefix + S("/1/lamp")].payload)[S("value")] == QJsonValue(1);
    }));
    // Write results are for whoever waits for them: none is kept by the broker.
    const QMap<QString, Received> held =
        RetainedOnceThere(broker.port(), prefix + S("/#"), {prefix + S("/1/setpoint")});
    for (const QString &topic : held.keys())
        EXPECT_FALSE(topic.endsWith(S("/result"))) << topic.toStdString();
    // A service stopped by its manager is no failure, even with a variable
    // never read; the log still names it.
    EXPECT_EQ(host.stop(), 0) << host.err().constData();
    EXPECT_TRUE(host.err().contains("never read: absent")) << host.err().constData();

    // A new process reads the PLC's memory: the refused commands left it as
    // the good ones made it.
    const HostRun read =
        RunOrvexHost(PlcArguments(plc) + QStringList{S("--scans"), S("1"), S("--json")});
    ASSERT_EQ(read.exitCode, 0) << read.err.constData();
    const QJsonObject scan = read.jsonLines().last();
    EXPECT_EQ(VariableOf(scan, S("setpoint"))[S("value")].toInt(), -1234);
    EXPECT_EQ(VariableOf(scan, S("light"))[S("value")].toArray(), (QJsonArray{0, 1, 1, 0}));
    EXPECT_EQ(VariableOf(scan, S("lamp"))[S("value")].toInt(), 1);
}

TEST(HostMqtt, WithoutMqttWritesASetTopicWritesNothing)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber watcher;
    ASSERT_TRUE(watcher.connect(broker.port(), S("orvex/ro/#")));
    HostProcess host;
    ASSERT_TRUE(host.start({S("--mqtt"), broker.url(), S("--line-name"), S("ro"), S("--plain")}));
    ASSERT_TRUE(watcher.waitForTopic(S("orvex/ro/1/setpoint")));
    const QJsonValue before = Json(watcher.on(S("orvex/ro/1/setpoint")).last().payload)[S("value")];
    ASSERT_TRUE(watcher.publish(S("orvex/ro/1/setpoint/set"), "4321"));
    // Many scans later the setpoint is still what it was, and nothing answered.
    const int counted = int(watcher.on(S("orvex/ro/1/counter")).size());
    ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
        return watcher.on(S("orvex/ro/1/counter")).size() >= counted + 10;
    }));
    EXPECT_EQ(Json(watcher.on(S("orvex/ro/1/setpoint")).last().payload)[S("value")], before);
    EXPECT_TRUE(watcher.on(S("orvex/ro/1/setpoint/set/result")).isEmpty());
    EXPECT_EQ(host.stop(), 0) << host.err().constData();
}

TEST(HostMqtt, APlcThatFallsSilentLeavesItsValuesStaleAndItsStationsOffline)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    QTemporaryDir dir;
    const QString plcEnd = dir.filePath(S("ttyA"));
    const QString hostEnd = dir.filePath(S("ttyB"));
    Peer socat;
    ASSERT_TRUE(socat.start(
        S("socat"), {S("pty,raw,echo=0,link=") + plcEnd, S("pty,raw,echo=0,link=") + hostEnd}));
    ASSERT_TRUE(WaitForPath(hostEnd, 5000) && WaitForPath(plcEnd, 5000));
    Peer simulator;
    ASSERT_TRUE(simulator.start(S(ORVEX_PLC_SIM_PATH), {S("--device"), plcEnd}));
    ASSERT_TRUE(WaitUntilOpenedBy(simulator.pid(), plcEnd, 5000));
    const QString prefix = S("orvex/quiet");
    Subscriber watcher;
    ASSERT_TRUE(watcher.connect(broker.port(), prefix + S("/#")));
    HostProcess host;
    ASSERT_TRUE(host.start({S("--port"), hostEnd, S("--baud"), PlcLine, S("--vars"), Demo,
                            S("--timeout"), S("50"), S("--retries"), S("0"), S("--line-name"),
                            S("quiet"), S("--mqtt"), broker.url(), S("--plain")}));
    const auto latest = [&](const QString &topic) {
        return Latest(watcher.messages()).value(prefix + topic);
    };
    ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
        return Json(latest(S("/1/setpoint")).payload)[S("quality")] == QJsonValue(S("good")) &&
               latest(S("/1/state")).payload == "online";
    })) << host.err().constData();
    const QJsonObject good = Json(latest(S("/1/setpoint")).payload);

    simulator.process()->kill();
    ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
        return latest(S("/1/state")).payload == "offline" &&
               latest(S("/2/state")).payload == "offline" &&
               Json(latest(S("/1/setpoint")).payload)[S("quality")] == QJsonValue(S("stale"));
    })) << host.err().constData();
    // The last good value stands, with the time of its last good read.
    const QJsonObject stale = Json(latest(S("/1/setpoint")).payload);
    EXPECT_EQ(stale[S("value")], good[S("value")]);
    EXPECT_GE(stale[S("time")].toString(), good[S("time")].toString());
    EXPECT_LE(QDateTime::fromString(stale[S("time")].toString(), Qt::ISODateWithMs)
                  .msecsTo(QDateTime::currentDateTimeUtc()),
              30000);
    EXPECT_EQ(host.stop(), 0) << host.err().constData();
}

TEST(HostMqtt, ThePasswordFromAFileOrTheEnvironmentLogsInAndShowsNowhere)
{
    const QString user = S("line7");
    const QByteArray secret = "pw-7f3a9c-never-shown";
    Broker broker;
    ASSERT_TRUE(broker.start(user, QString::fromUtf8(secret)));
    QTemporaryDir dir;
    const QString passwordFile = WriteFile(dir.filePath(S("password")), secret + "\n");
    const struct {
        const char *line;
        bool fromFile;
    } rows[] = {{"byfile", true}, {"byenv", false}};
    for (const auto &row : rows) {
        const QString prefix = S("orvex/") + S(row.line);
        Subscriber watcher;
        ASSERT_TRUE(watcher.connect(broker.port(), prefix + S("/#"), user.toUtf8(), secret));
        QStringList arguments{S("--mqtt"),      broker.url(), S("--line-name"), S(row.line),
                              S("--mqtt-user"), user,         S("--scans"),     S("3"),
                              S("--json"),      S("--trace")};
        if (row.fromFile)
            arguments << S("--mqtt-password-file") << passwordFile;
        else
            qputenv(mqtt::PasswordVariable, secret);
        const HostRun run = RunOrvexHost(arguments);
        qunsetenv(mqtt::PasswordVariable);
        ASSERT_EQ(run.exitCode, 0) << row.line << run.err.constData();
        EXPECT_TRUE(watcher.waitFor([&](const QList<Received> &m) {
            return Latest(m).value(prefix + S("/state")).payload == "offline" &&
                   !watcher.on(prefix + S("/1/counter")).isEmpty();
        })) << row.line;
        EXPECT_FALSE(run.out.contains(secret)) << row.line;
        EXPECT_FALSE(run.err.contains(secret)) << row.line;
    }
    // Without the password the broker turns the tool away, and it says so.
    HostProcess refused;
    ASSERT_TRUE(
        refused.start({S("--mqtt"), broker.url(), S("--line-name"), S("nopw"), S("--mqtt-user"),
                       user, S("--mqtt-password-file"),
                       WriteFile(dir.filePath(S("wrong")), "bad-pw-5521\n"), S("--plain")}));
    EXPECT_TRUE(refused.waitForError("mqtt: the broker refused the connection", 8000))
        << refused.err().constData();
    // A broker that turns the tool away does not fail its run: the exit
    // status speaks of the line (1 only when the stop came before every
    // variable was read once).
    const int status = refused.stop();
    if (status == 1)
        EXPECT_TRUE(refused.err().contains("never read: ")) << refused.err().constData();
    else
        EXPECT_EQ(status, 0) << refused.err().constData();
    EXPECT_FALSE(refused.err().contains("bad-pw-5521"));
}

TEST(HostMqtt, ABrokerRestartedEmptyGetsTheLatestValuesAndStatesAgain)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    const QString prefix = S("orvex/again");
    QStringList topics = DemoTopics(prefix);
    topics << prefix + S("/state") << prefix + S("/1/state") << prefix + S("/2/state");
    HostProcess host;
    ASSERT_TRUE(
        host.start({S("--mqtt"), broker.url(), S("--line-name"), S("again"), S("--plain")}));
    const QMap<QString, Received> first =
        RetainedOnceThere(broker.port(), prefix + S("/#"), topics);
    ASSERT_EQ(first.size(), topics.size()) << host.err().constData();

    // No persistence: the broker comes back with nothing retained. The
    // setpoint, the lamp and the states do not change on their own, so only
    // the resend after the reconnect can bring them back.
    ASSERT_TRUE(broker.restart());
    const QMap<QString, Received> again =
        RetainedOnceThere(broker.port(), prefix + S("/#"), topics);
    for (const QString &t : topics)
        EXPECT_TRUE(again.contains(t)) << t.toStdString();
    EXPECT_EQ(again.value(prefix + S("/state")).payload, QByteArray("online"));
    // The latest payload: the same value, with the time of its latest read.
    const QJsonObject before = Json(first.value(prefix + S("/1/setpoint")).payload);
    const QJsonObject after = Json(again.value(prefix + S("/1/setpoint")).payload);
    EXPECT_EQ(after[S("value")], before[S("value")]);
    EXPECT_EQ(after[S("quality")].toString(), S("good"));
    EXPECT_GE(after[S("time")].toString(), before[S("time")].toString());
    EXPECT_EQ(host.stop(), 0) << host.err().constData();
}

TEST(HostMqtt, ThreeLinesIntoOneBrokerEveryValueOfEveryLineSeenByOneSubscriber)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber all;
    ASSERT_TRUE(all.connect(broker.port(), S("orvex/#")));
    const QStringList lines{S("press"), S("oven"), S("packer")};
    std::array<SeparatePlc, 3> plcs;
    std::array<HostProcess, 3> hosts;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(plcs[i].start());
        // Each line's PLC gets a setpoint of its own, so that a value can only
        // have come from that line.
        ASSERT_TRUE(hosts[i].start(
            PlcArguments(plcs[i]) +
            QStringList{S("--mqtt"), broker.url(), S("--line-name"), lines[i], S("--write"),
                        S("setpoint=%1").arg(100 * (i + 1)), S("--scans"), S("10"), S("--plain")}));
    }
    for (HostProcess &h : hosts)
        ASSERT_EQ(h.wait(20000), 0) << h.err().constData();
    ASSERT_TRUE(all.waitFor([&](const QList<Received> &m) {
        const QMap<QString, Received> l = Latest(m);
        for (const QString &line : lines) {
            if (l.value(S("orvex/") + line + S("/state")).payload != "offline")
                return false;
        }
        return true;
    }));
    // Good while the line ran; left stale, its stations offline, once it stopped.
    const QMap<QString, Received> seen = Latest(all.messages());
    for (int i = 0; i < 3; ++i) {
        const QString prefix = S("orvex/") + lines[i];
        for (const QString &topic : DemoTopics(prefix)) {
            ASSERT_TRUE(seen.contains(topic)) << topic.toStdString();
            const QList<Received> got = all.on(topic);
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const Received &r) {
                return Json(r.payload)[S("quality")].toString() == S("good");
            })) << topic.toStdString();
            EXPECT_EQ(Json(seen[topic].payload)[S("quality")].toString(), S("stale"))
                << topic.toStdString();
        }
        EXPECT_EQ(Json(seen[prefix + S("/1/setpoint")].payload)[S("value")].toInt(), 100 * (i + 1));
        EXPECT_EQ(all.on(prefix + S("/1/state")).first().payload, QByteArray("online"));
        EXPECT_EQ(seen.value(prefix + S("/1/state")).payload, QByteArray("offline"));
        EXPECT_EQ(seen.value(prefix + S("/2/state")).payload, QByteArray("offline"));
    }
}

} // namespace

namespace {

// A counter the embedded PLC moves every 100 ms, published three ways: as it
// moves, held back by a deadband it never leaves, and held back but sent
// again once its maximum interval passes.
TEST(HostMqtt, ADeadbandHoldsValuesBackAndAMaximumIntervalSendsThemAgain)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("vars.json")), R"([
      {"name": "free", "area": 3, "address": "0"},
      {"name": "held", "area": 3, "address": "0", "deadband": 1000000},
      {"name": "beat", "area": 3, "address": "0", "deadband": "1000000%", "max_interval": 300}
    ])");
    Subscriber live;
    ASSERT_TRUE(live.connect(broker.port(), S("orvex/demo/#")));
    const HostRun run = RunOrvexHost({S("--mqtt"), broker.url(), S("--line-name"), S("demo"),
                                      S("--vars"), vars, S("--duration"), S("1.5")});
    ASSERT_TRUE(run.finished) << run.err.constData();
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    ASSERT_TRUE(live.waitFor([](const QList<Received> &m) {
        const QMap<QString, Received> l = Latest(m);
        return l.contains(S("orvex/demo/state")) && l[S("orvex/demo/state")].payload == "offline";
    }));
    // The values sent while the line ran; the stop marks each stale once more.
    const auto count = [&live](const char *name) {
        int good = 0;
        for (const Received &r : live.on(S("orvex/demo/1/%1").arg(S(name))))
            good += Json(r.payload)[S("quality")].toString() == S("good") ? 1 : 0;
        return good;
    };
    EXPECT_GE(count("free"), 3) << "the counter moved all along";
    EXPECT_EQ(count("held"), 1) << "only the first value is beyond a deadband of none before";
    EXPECT_EQ(Json(live.on(S("orvex/demo/1/held")).last().payload)[S("quality")].toString(),
              S("stale"));
    EXPECT_GE(count("beat"), 2) << "sent again every 300 ms";
}

} // namespace
