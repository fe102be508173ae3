// A line file read again while the line runs against orvex-plc-sim and
// publishes into a private Mosquitto broker: a variable added, one removed
// and one re-addressed take effect from the scan after the reload, with no
// scan lost and the new values read in that very scan; what the removed
// variable left retained on the broker (its value, its discovery config) is
// cleared; a file that fails its checks is refused with the line still
// scanning the old variables; SIGTERM then ends the service with 0.
#include "publish_support.h"

#include "../host/cli_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int WaitMs = 15000;

const QByteArray Before = R"([
  {"name": "counter",    "station": 1, "area": 3, "address": "0", "type": "uint16"},
  {"name": "ramp",       "station": 1, "area": 3, "address": "2", "type": "uint16"},
  {"name": "slow_count", "station": 2, "area": 3, "address": "0", "type": "uint16"}
])";
// counter now reads ramp's register, slow_count goes, temperature comes.
const QByteArray After = R"([
  {"name": "counter",     "station": 1, "area": 3, "address": "2", "type": "uint16"},
  {"name": "ramp",        "station": 1, "area": 3, "address": "2", "type": "uint16"},
  {"name": "temperature", "station": 2, "area": 3, "address": "2", "type": "int16"}
])";

QList<QJsonObject> Scans(const QByteArray &out)
{
    QList<QJsonObject> scans;
    for (const QByteArray &line : out.split('\n')) {
        const QJsonObject o = Json(line);
        if (o.contains(S("scan")))
            scans.append(o);
    }
    return scans;
}

QStringList Names(const QJsonObject &scan)
{
    QStringList names;
    for (const QJsonValue &v : scan[S("variables")].toArray())
        names.append(v[S("name")].toString());
    return names;
}

// The empty retained message that clears a topic, seen by a live subscriber.
bool Cleared(const Subscriber &sub, const QString &topic)
{
    for (const Received &m : sub.on(topic)) {
        if (m.payload.isEmpty())
            return true;
    }
    return false;
}

TEST(HostReload, VariablesAddedRemovedReaddressedWhileTheLineRuns)
{
    SeparatePlc plc;
    ASSERT_TRUE(plc.start());
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub;
    ASSERT_TRUE(sub.connect(broker.port(), S("#")));
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("press_vars.json")), Before);
    const QString line =
        WriteFile(dir.filePath(S("press.json")), QStringLiteral(R"({
        "port": "%1", "baud": 115200, "timeout": 200, "variables": "press_vars.json",
        "json": true, "poll-delay": 50, "line-name": "press",
        "mqtt": "%2", "mqtt-discovery": "homeassistant"})")
                                                     .arg(plc.hostEnd(), broker.url())
                                                     .toUtf8());
    HostProcess host;
    ASSERT_TRUE(host.start({S("--config"), line}));
    const QString slowTopic = S("orvex/press/2/slow_count");
    const QString slowConfig = S("homeassistant/sensor/orvex_press/s2_slow_count/config");
    ASSERT_TRUE(sub.waitFor(
        [&](const QList<Received> &) {
            const QList<Received> got = sub.on(slowTopic);
            return !got.isEmpty() && Json(got.last().payload)[S("quality")] == S("good");
        },
        WaitMs))
        << host.err().constData();
    ASSERT_TRUE(sub.waitForTopic(slowConfig, WaitMs));

    WriteFile(vars, After);
    ASSERT_EQ(::kill(pid_t(host.pid()), SIGHUP), 0);
    ASSERT_TRUE(host.waitForError("variables from the scan after scan", WaitMs))
        << host.err().constData();
    EXPECT_TRUE(
        sub.waitFor([&](const QList<Received> &) { return Cleared(sub, slowTopic); }, WaitMs))
        << "the removed variable's retained value is cleared";
    EXPECT_TRUE(
        sub.waitFor([&](const QList<Received> &) { return Cleared(sub, slowConfig); }, WaitMs))
        << "and its discovery config";
    EXPECT_TRUE(sub.waitForTopic(S("orvex/press/2/temperature"), WaitMs));

    // A file that fails its checks changes nothing: the line goes on
    // scanning the variables it had.
    WriteFile(vars, R"([{"name": "counter", "area": 3, "address": "not a number"}])");
    ASSERT_EQ(::kill(pid_t(host.pid()), SIGHUP), 0);
    ASSERT_TRUE(host.waitForError("reload refused", WaitMs)) << host.err().constData();
    const int scansAtRefusal = int(Scans(host.out()).size());
    ASSERT_TRUE(WaitUntil(
        [&] {
            host.waitForError("never said", 100);
            return Scans(host.out()).size() >= scansAtRefusal + 5;
        },
        WaitMs))
        << "still scanning after the refusal";
    EXPECT_EQ(host.stop(), 0) << "a service stopped is not a failed one\n"
                              << host.err().constData();

    const QList<QJsonObject> scans = Scans(host.out());
    ASSERT_GT(scans.size(), 5);
    int firstAfter = -1;
    for (int i = 0; i < scans.size(); ++i) {
        EXPECT_EQ(scans[i][S("scan")].toInt(), i + 1) << "no scan lost or repeated";
        if (firstAfter < 0 && Names(scans[i]).contains(S("temperature")))
            firstAfter = i;
    }
    ASSERT_GT(firstAfter, 0);
    EXPECT_EQ(Names(scans[firstAfter - 1]),
              (QStringList{S("counter"), S("ramp"), S("slow_count")}));
    const QJsonObject first = scans[firstAfter];
    EXPECT_EQ(Names(first), (QStringList{S("counter"), S("ramp"), S("temperature")}));
    // Read within the first scan of the new list, re-addressed counter
    // reading ramp's register.
    EXPECT_EQ(Variable(first, "temperature")[S("quality")].toString(), S("good"));
    EXPECT_EQ(Variable(first, "counter")[S("quality")].toString(), S("good"));
    EXPECT_EQ(Variable(first, "counter")[S("value")], Variable(first, "ramp")[S("value")]);
    EXPECT_EQ(Names(scans.last()), Names(first)) << "the refused file changed nothing";
}

} // namespace
