// orvex-host as a Sparkplug B edge node into a private Mosquitto broker,
// read by an independent host: the sparkplug-payload decoder. Births,
// deaths, aliases, seq and bdSeq; a station's DDEATH and DBIRTH; rebirth on
// NCMD; DCMD writes that reach a pymodbus device, and are refused without
// --sparkplug-writes; a broker outage with a kill -9 in it, replayed from the
// spool; the primary host's STATE; values that never move, sent again only
// at their maximum interval; reloads.
#include "sparkplug_host.h"

#include "../host/cli_support.h"
#include "../host_publish/publish_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <QtCore/QDateTime>

#include <algorithm>
#include <csignal>
#include <set>
#include <tuple>

namespace {

const QString Demo = QStringLiteral(ORVEX_DEMO_VARS);
const QString Group = QStringLiteral("plant");
const QString Node = QStringLiteral("line1");
constexpr int WaitMs = 15000;

#define REQUIRE_DECODER()                                                                          \
    do {                                                                                           \
        QString why;                                                                               \
        bool skip = false;                                                                         \
        if (!DecoderReady(&why, &skip)) {                                                          \
            if (skip)                                                                              \
                GTEST_SKIP() << why.toStdString();                                                 \
            FAIL() << why.toStdString();                                                           \
        }                                                                                          \
    } while (false)

QStringList NodeArguments(const Broker &broker)
{
    return {S("--sparkplug"),      broker.url(), S("--sparkplug-group"), Group,
            S("--sparkplug-node"), Node};
}

QList<QJsonObject> Of(const QList<QJsonObject> &messages, const QString &kind,
                      const QString &device = QString())
{
    QList<QJsonObject> out;
    for (const QJsonObject &m : messages) {
        if (KindOf(m) == kind && (device.isEmpty() || DeviceOf(m) == device))
            out.append(m);
    }
    return out;
}

int CountOf(const QList<Received> &raw, const QString &kind, const QString &device = QString())
{
    int n = 0;
    for (const Received &r : raw) {
        const QStringList levels = r.topic.split(QLatin1Char('/'));
        n += levels.value(2) == kind && (device.isEmpty() || levels.value(4) == device) ? 1 : 0;
    }
    return n;
}

// Waits until the broker carried count messages of that kind (of that device).
bool WaitForCount(const Subscriber &host, const QString &kind, int count,
                  const QString &device = QString())
{
    return host.waitFor([&](const QList<Received> &m) { return CountOf(m, kind, device) >= count; },
                        WaitMs);
}

// The kinds and devices of the messages, for a failure's message.
QString Kinds(const QList<Received> &raw)
{
    QStringList out;
    for (const Received &r : raw)
        out.append(r.topic.section(QLatin1Char('/'), 2));
    return out.join(QLatin1Char(' '));
}

qint64 Number(const QJsonObject &metric)
{
    return qint64(metric.value(S("value")).toDouble());
}

// The host's process, ended with SIGTERM by default, or killed.
class Tool {
public:
    ~Tool() { stop(); }
    bool start(const QStringList &arguments)
    {
        process_ = std::make_unique<QProcess>();
        process_->start(QStringLiteral(ORVEX_HOST_PATH), arguments);
        return process_->waitForStarted(5000);
    }
    void stop()
    {
        if (!process_ || process_->state() == QProcess::NotRunning)
            return;
        process_->terminate();
        if (!process_->waitForFinished(10000))
            process_->kill();
        process_->waitForFinished(5000);
        collect();
    }
    void kill()
    {
        ::kill(pid_t(process_->processId()), SIGKILL);
        process_->waitForFinished(5000);
        collect();
    }
    // The --json scan lines so far.
    QList<QJsonObject> scans()
    {
        collect();
        QList<QJsonObject> out;
        for (const QByteArray &line : out_.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!o.isEmpty())
                out.append(o);
        }
        return out;
    }
    bool waitForScans(int count)
    {
        return WaitUntil([&] { return scans().size() >= count; }, WaitMs);
    }
    QByteArray err()
    {
        collect();
        return err_;
    }

private:
    void collect()
    {
        if (!process_)
            return;
        out_ += process_->readAllStandardOutput();
        err_ += process_->readAllStandardError();
    }
    std::unique_ptr<QProcess> process_;
    QByteArray out_, err_;
};

// The pymodbus device of two units whose unit 2 falls silent on demand.
class Device {
public:
    bool start()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        port_ = probe.serverPort();
        probe.close();
        if (!server_.start(S("/usr/bin/python3"),
                           {S(SPARKPLUG_DEVICE_SCRIPT), QString::number(port_), silence()}))
            return false;
        return WaitUntil(
            [&] {
                QTcpSocket s;
                s.connectToHost(S("127.0.0.1"), port_);
                return s.waitForConnected(100);
            },
            WaitMs);
    }
    void silence(bool on)
    {
        if (on) {
            QFile f(silence());
            f.open(QIODevice::WriteOnly);
        } else {
            QFile::remove(silence());
        }
    }
    // Holding register i of unit 1, read by an independent master (mbpoll).
    int holding(int index) const
    {
        QProcess mbpoll;
        mbpoll.start(S("mbpoll"),
                     {S("-m"), S("tcp"), S("-p"), QString::number(port_), S("-a"), S("1"), S("-t"),
                      S("4"), S("-0"), S("-r"), QString::number(40101 + index), S("-c"), S("1"),
                      S("-1"), S("127.0.0.1")});
        mbpoll.waitForFinished(10000);
        const QString out = QString::fromUtf8(mbpoll.readAllStandardOutput());
        const int at = out.indexOf(S("]:"));
        return at < 0 ? -1 : out.mid(at + 2).trimmed().section(QLatin1Char(' '), 0, 0).toInt();
    }
    // Another list of variables for the line (before lineArguments()).
    void useVariables(const char *json) { vars_ = WriteFile(dir_.filePath(S("vars.json")), json); }
    QStringList lineArguments() const
    {
        return {S("--modbus-tcp"),   S("127.0.0.1:%1").arg(port_),
                S("--vars"),         vars_,
                S("--timeout"),      S("100"),
                S("--retries"),      S("0"),
                S("--demote-after"), S("1"),
                S("--demote-for"),   S("300"),
                S("--poll-delay"),   S("50")};
    }

private:
    QString silence() const { return dir_.filePath(S("silence")); }
    QTemporaryDir dir_;
    Peer server_;
    quint16 port_ = 0;
    // Word addresses count bytes: "6" is register 3.
    QString vars_ = WriteFile(dir_.filePath(S("vars.json")), R"([
  {"name": "a", "station": 1, "area": 3, "address": "0"},
  {"name": "setpoint", "station": 1, "area": 3, "address": "6", "type": "int16"},
  {"name": "b", "station": 2, "area": 3, "address": "0"}
])");
};

// A line file in dir for the simulator's line, its variables in vars.json beside it.
QString LineFile(const QTemporaryDir &dir, const SeparatePlc &plc)
{
    return WriteFile(dir.filePath(S("line.json")),
                     S(R"({"port": "%1", "baud": 115200, "timeout": 200, "variables": "vars.json",
                           "poll-delay": 20, "plain": true})")
                         .arg(plc.hostEnd())
                         .toUtf8());
}

// Where in the messages the first of that kind (of that device) is from index from on; -1: none.
int IndexOf(const QList<QJsonObject> &all, const QString &kind, const QString &device, int from)
{
    for (int i = from; i < all.size(); ++i) {
        if (KindOf(all[i]) == kind && (device.isEmpty() || DeviceOf(all[i]) == device))
            return i;
    }
    return -1;
}

// A private broker with the host subscribed to the pattern.
bool BrokerWithHost(Broker &broker, Subscriber &host, const QString &pattern)
{
    return broker.start() && host.connect(broker.port(), pattern);
}

// The pymodbus device's line into the broker, with the host subscribed.
class DeviceLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DECODER();
        ASSERT_TRUE(BrokerWithHost(broker, host, S("spBv1.0/#")));
        ASSERT_TRUE(device.start());
    }
    // Runs the tool on the device's line; true once both stations are born.
    bool startTool(const QStringList &more)
    {
        return tool.start(NodeArguments(broker) + device.lineArguments() + more) &&
               WaitForCount(host, S("DBIRTH"), 2);
    }
    Broker broker;
    Device device;
    Subscriber host;
    Tool tool;
};

TEST(SparkplugNode, BirthsDataAndDeathCarryEveryMetricWithAliasesSeqAndBdSeq)
{
    REQUIRE_DECODER();
    Broker broker;
    Subscriber host;
    ASSERT_TRUE(BrokerWithHost(broker, host, S("spBv1.0/#")));
    const HostRun run =
        RunOrvexHost(NodeArguments(broker) +
                     QStringList{S("--scans"), S("20"), S("--poll-delay"), S("50"), S("--json")});
    ASSERT_TRUE(run.finished) << run.err.constData();
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    ASSERT_TRUE(
        host.waitFor([](const QList<Received> &m) { return CountOf(m, S("NDEATH")) == 1; }));
    const QList<QJsonObject> all = Decode(host.messages());
    ASSERT_GE(all.size(), 4);
    for (const QJsonObject &m : all)
        ASSERT_FALSE(m.contains(S("error"))) << m.value(S("error")).toString().toStdString();

    // NBIRTH first, seq 0, its bdSeq; NDEATH last with the same bdSeq, no seq.
    const QJsonObject nbirth = all.first();
    ASSERT_EQ(KindOf(nbirth), S("NBIRTH"));
    EXPECT_EQ(nbirth[S("topic")].toString(), S("spBv1.0/plant/NBIRTH/line1"));
    EXPECT_EQ(nbirth[S("seq")].toInt(-1), 0);
    const QJsonObject bdSeq = MetricOf(nbirth, S("bdSeq"));
    EXPECT_EQ(bdSeq[S("datatype")].toInt(), 8);
    const QJsonObject rebirth = MetricOf(nbirth, S("Node Control/Rebirth"));
    EXPECT_EQ(rebirth[S("datatype")].toInt(), 11);
    EXPECT_EQ(rebirth[S("value")], QJsonValue(false));
    const QJsonObject ndeath = all.last();
    ASSERT_EQ(KindOf(ndeath), S("NDEATH"));
    EXPECT_FALSE(ndeath.contains(S("seq")) && !ndeath[S("seq")].isNull());
    EXPECT_EQ(Number(MetricOf(ndeath, S("bdSeq"))), Number(bdSeq));

    // seq counts every message of the session on by one.
    for (int i = 0; i + 1 < all.size(); ++i)
        EXPECT_EQ(all[i][S("seq")].toInt(-1), i % 256) << i;

    // Each station a device with every variable: name, datatype, alias.
    struct Expected {
        const char *device, *name;
        int datatype;
    };
    const Expected expected[] = {{"station-1", "counter", 6},    {"station-1", "wave", 9},
                                 {"station-1", "setpoint", 2},   {"station-1", "toggles", 32},
                                 {"station-1", "light", 32},     {"station-1", "lamp", 11},
                                 {"station-2", "slow_count", 6}, {"station-2", "temperature", 2}};
    std::set<qint64> aliases;
    for (const Expected &e : expected) {
        const QList<QJsonObject> births = Of(all, S("DBIRTH"), S(e.device));
        ASSERT_EQ(births.size(), 1) << e.device;
        const QJsonObject m = MetricOf(births.first(), S(e.name));
        ASSERT_FALSE(m.isEmpty()) << e.name;
        EXPECT_EQ(m[S("datatype")].toInt(), e.datatype) << e.name;
        EXPECT_EQ(m[S("quality")].toInt(), 192) << e.name;
        EXPECT_TRUE(aliases.insert(Number(QJsonObject{{S("value"), m[S("alias")]}})).second)
            << e.name;
    }
    // Data messages name no metric: each alias is one of a birth.
    const QList<QJsonObject> data = Of(all, S("DDATA"));
    ASSERT_FALSE(data.isEmpty());
    for (const QJsonObject &d : data) {
        for (const QJsonValue &m : d[S("metrics")].toArray())
            EXPECT_FALSE(m[S("name")].toString().isEmpty()) << "an alias no birth gave";
    }
    // The last values published are the last scan's.
    const QJsonObject last = run.jsonLines().last();
    QJsonObject lastCounter, lastToggles;
    for (const QJsonObject &m :
         Of(all, S("DBIRTH"), S("station-1")) + Of(all, S("DDATA"), S("station-1"))) {
        if (!MetricOf(m, S("counter")).isEmpty())
            lastCounter = MetricOf(m, S("counter"));
        if (!MetricOf(m, S("toggles")).isEmpty())
            lastToggles = MetricOf(m, S("toggles"));
    }
    EXPECT_EQ(lastCounter[S("value")], Variable(last, "counter")[S("value")]);
    const QJsonArray toggles = lastToggles[S("value")].toArray();
    const QJsonArray printed = Variable(last, "toggles")[S("value")].toArray();
    ASSERT_EQ(toggles.size(), printed.size());
    for (int i = 0; i < toggles.size(); ++i)
        EXPECT_EQ(toggles[i].toBool(), printed[i].toBool() || printed[i].toDouble() != 0) << i;
}

TEST(SparkplugNode, EveryConnectCountsBdSeqOnAndTheWillCarriesTheSessionsBdSeq)
{
    REQUIRE_DECODER();
    Broker broker;
    ASSERT_TRUE(broker.start());
    auto host = std::make_unique<Subscriber>();
    ASSERT_TRUE(host->connect(broker.port(), S("spBv1.0/#")));
    Tool tool;
    ASSERT_TRUE(
        tool.start(NodeArguments(broker) + QStringList{S("--poll-delay"), S("100"), S("--plain")}));
    ASSERT_TRUE(WaitForCount(*host, S("DBIRTH"), 2)) << tool.err().constData();
    const qint64 first = Number(MetricOf(Decode(host->messages()).first(), S("bdSeq")));

    ASSERT_TRUE(broker.restart());
    host = std::make_unique<Subscriber>();
    ASSERT_TRUE(host->connect(broker.port(), S("spBv1.0/#")));
    ASSERT_TRUE(WaitForCount(*host, S("DBIRTH"), 2)) << tool.err().constData();
    // The will goes out when the tool dies without a word.
    tool.kill();
    ASSERT_TRUE(WaitForCount(*host, S("NDEATH"), 1));
    const QList<QJsonObject> all = Decode(host->messages());
    const QJsonObject nbirth = Of(all, S("NBIRTH")).value(0);
    ASSERT_FALSE(nbirth.isEmpty());
    EXPECT_EQ(nbirth[S("seq")].toInt(-1), 0);
    const qint64 second = Number(MetricOf(nbirth, S("bdSeq")));
    EXPECT_GT(second, first);
    EXPECT_EQ(Number(MetricOf(Of(all, S("NDEATH")).first(), S("bdSeq"))), second);
}

TEST_F(DeviceLine, ASilencedStationDiesAndIsBornAgainWhenItAnswers)
{
    ASSERT_TRUE(startTool({S("--json")})) << tool.err().constData();
    device.silence(true);
    ASSERT_TRUE(WaitForCount(host, S("DDEATH"), 1, S("station-2"))) << tool.err().constData();
    // Within one scan of the demotion: the first scan that shows the
    // station offline is at most one scan before the DDEATH went out.
    const int scansAtDeath = tool.scans().size();
    device.silence(false);
    ASSERT_TRUE(WaitForCount(host, S("DBIRTH"), 2, S("station-2"))) << tool.err().constData();
    int firstOffline = -1;
    const QList<QJsonObject> scans = tool.scans();
    for (int i = 0; i < scans.size() && firstOffline < 0; ++i) {
        for (const QJsonValue &s : scans[i][S("stats")][S("stations")].toArray()) {
            if (s[S("station")].toInt() == 2 && s[S("state")].toString() == S("offline"))
                firstOffline = i;
        }
    }
    ASSERT_GE(firstOffline, 0);
    EXPECT_LE(scansAtDeath - 1 - firstOffline, 1);

    // Nothing of the station between its death and its birth again; its
    // second birth carries its value.
    const QList<QJsonObject> all = Decode(host.messages());
    bool dead = false;
    for (const QJsonObject &m : all) {
        if (DeviceOf(m) != S("station-2"))
            continue;
        if (KindOf(m) == S("DDEATH"))
            dead = true;
        else if (KindOf(m) == S("DBIRTH"))
            dead = false;
        else
            EXPECT_FALSE(dead) << "a " << KindOf(m).toStdString() << " of a dead station";
    }
    EXPECT_EQ(Number(MetricOf(Of(all, S("DBIRTH"), S("station-2")).last(), S("b"))), 200);
    for (int i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i][S("seq")].toInt(-1), (all[i - 1][S("seq")].toInt(-1) + 1) % 256) << i;
}

QByteArray Command(const QString &name, const char *type, const QJsonValue &value)
{
    return Encode(QJsonObject{
        {S("metrics"),
         QJsonArray{QJsonObject{{S("name"), name}, {S("type"), S(type)}, {S("value"), value}}}}});
}

// The write results the node reported in its DDATA so far.
QStringList WriteResults(const Subscriber &host)
{
    QStringList out;
    for (const QJsonObject &m : Of(Decode(host.messages()), S("DDATA"), S("station-1"))) {
        for (const QJsonValue &metric : m[S("metrics")].toArray()) {
            if (metric[S("name")].toString() == S("Device Control/Write Result"))
                out.append(metric[S("value")].toString());
        }
    }
    return out;
}

TEST_F(DeviceLine, RebirthOnNcmdAndDcmdWritesThatReachTheDevice)
{
    ASSERT_TRUE(startTool({S("--sparkplug-writes"), S("--plain")})) << tool.err().constData();

    ASSERT_TRUE(host.publish(S("spBv1.0/plant/NCMD/line1"),
                             Command(S("Node Control/Rebirth"), "Boolean", true)));
    ASSERT_TRUE(WaitForCount(host, S("DBIRTH"), 4)) << tool.err().constData();
    const QList<QJsonObject> births = Of(Decode(host.messages()), S("NBIRTH"));
    ASSERT_EQ(births.size(), 2);
    EXPECT_EQ(births[1][S("seq")].toInt(-1), 0);
    EXPECT_EQ(Number(MetricOf(births[1], S("bdSeq"))), Number(MetricOf(births[0], S("bdSeq"))));

    ASSERT_TRUE(host.publish(S("spBv1.0/plant/DCMD/line1/station-1"),
                             Command(S("setpoint"), "Int16", -1234)));
    ASSERT_TRUE(
        host.publish(S("spBv1.0/plant/DCMD/line1/station-1"), Command(S("nosuch"), "Int16", 1)));
    ASSERT_TRUE(WaitUntil([&] { return WriteResults(host).size() == 2; }, WaitMs))
        << tool.err().constData();
    QStringList results = WriteResults(host);
    results.sort();
    EXPECT_EQ(results, QStringList({S("nosuch: refused: no such metric"), S("setpoint: ok")}));
    EXPECT_EQ(qint16(device.holding(3)), -1234);
    // The value read back after the write goes out as data.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const QJsonObject &m : Of(Decode(host.messages()), S("DDATA"), S("station-1"))) {
                if (Number(MetricOf(m, S("setpoint"))) == -1234)
                    return true;
            }
            return false;
        },
        WaitMs));
}

// The device's words never move: only a maximum interval sends them again.
TEST_F(DeviceLine, AnUnmovedValueGoesOutOnlyAtItsMaximumIntervalAndBirthsCarryItsLatestRead)
{
    device.useVariables(R"([
  {"name": "a", "station": 1, "area": 3, "address": "0", "max_interval": 300},
  {"name": "setpoint", "station": 1, "area": 3, "address": "6", "type": "int16"},
  {"name": "b", "station": 2, "area": 3, "address": "0"}
])");
    ASSERT_TRUE(startTool({S("--plain")})) << tool.err().constData();
    ASSERT_TRUE(WaitForCount(host, S("DDATA"), 4, S("station-1"))) << tool.err().constData();
    ASSERT_TRUE(host.publish(S("spBv1.0/plant/NCMD/line1"),
                             Command(S("Node Control/Rebirth"), "Boolean", true)));
    ASSERT_TRUE(WaitForCount(host, S("DBIRTH"), 4)) << tool.err().constData();
    const QList<QJsonObject> all = Decode(host.messages());

    // Before the rebirth: a again and again, each time its interval
    // passed, and nothing of the words without a rule.
    const int rebirth = IndexOf(all, S("NBIRTH"), QString(), 1);
    ASSERT_GT(rebirth, 0);
    QList<qint64> sent;
    for (int i = 0; i < rebirth; ++i) {
        if (KindOf(all[i]) != S("DDATA"))
            continue;
        EXPECT_EQ(DeviceOf(all[i]), S("station-1")) << Kinds(host.messages()).toStdString();
        const QJsonArray metrics = all[i][S("metrics")].toArray();
        ASSERT_EQ(metrics.size(), 1) << QJsonDocument(all[i]).toJson().constData();
        const QJsonObject a = MetricOf(all[i], S("a"));
        ASSERT_FALSE(a.isEmpty()) << QJsonDocument(all[i]).toJson().constData();
        EXPECT_EQ(Number(a), 100);
        sent.append(qint64(a[S("timestamp")].toDouble()));
    }
    // On average at its interval (one late read must not fail it): a value
    // sent at every scan would come about every 50 ms.
    ASSERT_GE(sent.size(), 4);
    EXPECT_GE((sent.last() - sent.first()) / (sent.size() - 1), 250)
        << "sent again before its interval passed";

    // The births of the rebirth time each unmoved word by its latest read,
    // not by the read its value was first handed with.
    const QList<QJsonObject> births = Of(all, S("DBIRTH"), S("station-1"));
    ASSERT_EQ(births.size(), 2);
    const qint64 first = qint64(MetricOf(births[0], S("setpoint"))[S("timestamp")].toDouble());
    const qint64 again = qint64(MetricOf(births[1], S("setpoint"))[S("timestamp")].toDouble());
    EXPECT_EQ(Number(MetricOf(births[1], S("setpoint"))), 103);
    EXPECT_GT(again - first, 600);
}

TEST_F(DeviceLine, WithoutSparkplugWritesADcmdIsRefusedAndWritesNothing)
{
    ASSERT_TRUE(startTool({S("--plain")})) << tool.err().constData();
    ASSERT_TRUE(
        host.publish(S("spBv1.0/plant/DCMD/line1/station-1"), Command(S("setpoint"), "Int16", 77)));
    ASSERT_TRUE(WaitUntil([&] { return WriteResults(host).size() == 1; }, WaitMs))
        << tool.err().constData();
    EXPECT_EQ(WriteResults(host).first(), S("setpoint: refused: this node takes no writes"));
    EXPECT_EQ(device.holding(3), 0);
}

// Commands faster than the node's messages: every result is either told in
// a DDATA or counted in the one line that says how many went untold, none
// dropped without a word.
TEST_F(DeviceLine, ResultsPastTheRoomForThemAreCountedNotDroppedUnsaid)
{
    ASSERT_TRUE(startTool({S("--plain"), S("--poll-delay"), S("2000")})) << tool.err().constData();
    constexpr int PerCommand = 1000;
    constexpr int Commands = 3;
    QJsonArray metrics;
    for (int i = 0; i < PerCommand; ++i)
        metrics.append(QJsonObject{
            {S("name"), S("nosuch%1").arg(i)}, {S("type"), S("Int16")}, {S("value"), 1}});
    for (int c = 0; c < Commands; ++c)
        ASSERT_TRUE(host.publish(S("spBv1.0/plant/DCMD/line1/station-1"),
                                 Encode(QJsonObject{{S("metrics"), metrics}})));
    const QRegularExpression untold(S("^(\\d+) further write results not kept"));
    const auto accounted = [&] {
        int n = 0;
        for (const QString &r : WriteResults(host)) {
            const QRegularExpressionMatch m = untold.match(r);
            n += m.hasMatch() ? m.captured(1).toInt() : 1;
        }
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return accounted() >= PerCommand * Commands; }, WaitMs))
        << accounted() << " of " << PerCommand * Commands << " results accounted for";
    EXPECT_EQ(accounted(), PerCommand * Commands);
    for (const QString &r : WriteResults(host))
        EXPECT_TRUE(untold.match(r).hasMatch() || r.endsWith(S(": refused: no such metric")))
            << qPrintable(r);
}

// A counter's value with the time of the reply that carried it.
struct Reading {
    qint64 value = 0;
    qint64 timeMs = 0;
    bool operator<(const Reading &o) const
    {
        return std::tie(timeMs, value) < std::tie(o.timeMs, o.value);
    }
    bool operator==(const Reading &o) const { return value == o.value && timeMs == o.timeMs; }
};

// Each change of the counter the tool printed, in order.
QList<Reading> PrintedChanges(const QList<QJsonObject> &scans)
{
    QList<Reading> out;
    for (const QJsonObject &scan : scans) {
        const QJsonObject v = Variable(scan, "counter");
        if (v[S("quality")].toString() != S("good"))
            continue;
        const Reading r{qint64(v[S("value")].toDouble()),
                        QDateTime::fromString(v[S("last_good")].toString(), Qt::ISODateWithMs)
                            .toMSecsSinceEpoch()};
        if (out.isEmpty() || out.last().value != r.value)
            out.append(r);
    }
    return out;
}

struct Counted {
    QList<Reading> data;    // of DDATA, in the order received
    QList<bool> historical; // of each
    std::set<Reading> born; // of DBIRTH
};

Counted CounterOf(const QList<QJsonObject> &messages)
{
    Counted c;
    for (const QJsonObject &m : messages) {
        const QJsonObject counter = MetricOf(m, S("counter"));
        if (counter.isEmpty() || counter[S("value")].isNull())
            continue;
        const Reading r{Number(counter), qint64(counter[S("timestamp")].toDouble())};
        if (KindOf(m) == S("DBIRTH")) {
            c.born.insert(r);
        } else {
            c.data.append(r);
            c.historical.append(counter[S("isHistorical")].toBool());
        }
    }
    return c;
}

// Every printed change up to the last one published arrived once in DDATA
// (or, the current value when the station was born, in its DBIRTH alone);
// nothing arrived twice.
void ExpectEachChangeOnce(const QList<Reading> &printed, const Counted &got)
{
    ASSERT_FALSE(got.data.isEmpty());
    const qint64 last = std::max_element(got.data.begin(), got.data.end())->timeMs;
    const std::set<Reading> unique(got.data.begin(), got.data.end());
    EXPECT_EQ(unique.size(), size_t(got.data.size())) << "a reading published twice";
    int checked = 0;
    for (const Reading &r : printed) {
        if (r.timeMs > last)
            break;
        const int n = int(got.data.count(r));
        EXPECT_TRUE(n == 1 || (n == 0 && got.born.count(r) == 1))
            << "counter " << r.value << " read at " << r.timeMs << " published " << n << " times";
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// In one session: the historical DDATA first, in order of their replies,
// then live data, later than all of them.
void ExpectHistoryThenLive(const Counted &session)
{
    int firstLive = int(session.historical.indexOf(false));
    if (firstLive < 0)
        firstLive = int(session.data.size());
    EXPECT_GT(firstLive, 0) << "no historical data";
    for (int i = firstLive; i < session.data.size(); ++i)
        EXPECT_FALSE(session.historical[i]) << "historical data after live data";
    for (int i = 1; i < session.data.size(); ++i) {
        if (i != firstLive) {
            EXPECT_LT(session.data[i - 1].timeMs, session.data[i].timeMs) << i;
        }
    }
}

void ExpectSeqRunsOn(const QList<QJsonObject> &session)
{
    for (int i = 0; i < session.size(); ++i) {
        if (KindOf(session[i]) != S("NDEATH")) {
            EXPECT_EQ(session[i][S("seq")].toInt(-1), i % 256) << i;
        }
    }
}

TEST(SparkplugNode, ABrokerOutageWithAKillInItArrivesOnceInOrderAsHistoryThenLive)
{
    REQUIRE_DECODER();
    Broker broker;
    ASSERT_TRUE(broker.start());
    SeparatePlc plc;
    ASSERT_TRUE(plc.start({S("--live")}));
    QTemporaryDir spool;
    auto host = std::make_unique<Subscriber>();
    ASSERT_TRUE(host->connect(broker.port(), S("spBv1.0/#")));
    const QStringList arguments =
        NodeArguments(broker) +
        QStringList{S("--port"), plc.hostEnd(),  S("--baud"), S("115200"),       S("--vars"),
                    Demo,        S("--timeout"), S("200"),    S("--poll-delay"), S("100"),
                    S("--json"), S("--spool"),   spool.path()};
    Tool first;
    ASSERT_TRUE(first.start(arguments));
    ASSERT_TRUE(WaitForCount(*host, S("DDATA"), 10, S("station-1"))) << first.err().constData();
    ASSERT_TRUE(broker.stop());
    ASSERT_TRUE(first.waitForScans(first.scans().size() + 8));
    first.kill();
    const QList<QJsonObject> session1 = Decode(host->messages());

    Tool second;
    ASSERT_TRUE(second.start(arguments));
    ASSERT_TRUE(second.waitForScans(8)) << second.err().constData();
    ASSERT_TRUE(broker.restart());
    host = std::make_unique<Subscriber>();
    ASSERT_TRUE(host->connect(broker.port(), S("spBv1.0/#")));
    // Live data again: a counter reading later than every scan of the outage.
    const qint64 outageEnd = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const Counted c = CounterOf(Decode(host->messages()));
            return !c.data.isEmpty() && !c.historical.last() && c.data.last().timeMs > outageEnd;
        },
        WaitMs * 2))
        << second.err().constData();
    second.stop();
    const QList<QJsonObject> session2 = Decode(host->messages());

    ASSERT_EQ(KindOf(session2.first()), S("NBIRTH"));
    ExpectSeqRunsOn(session1);
    ExpectSeqRunsOn(session2);
    ExpectHistoryThenLive(CounterOf(session2));
    Counted all = CounterOf(session1);
    const Counted later = CounterOf(session2);
    all.data += later.data;
    all.historical += later.historical;
    all.born.insert(later.born.begin(), later.born.end());
    ExpectEachChangeOnce(PrintedChanges(first.scans() + second.scans()), all);
    EXPECT_TRUE(second.err().contains("records kept from before")) << second.err().constData();
}

QByteArray HostState(bool online, qint64 timeMs)
{
    return QJsonDocument(QJsonObject{{S("online"), online}, {S("timestamp"), double(timeMs)}})
        .toJson(QJsonDocument::Compact);
}

TEST(SparkplugNode, WhileThePrimaryHostIsOfflineTheNodeSpoolsAndReplaysWhenItIsBack)
{
    REQUIRE_DECODER();
    Broker broker;
    Subscriber host;
    ASSERT_TRUE(BrokerWithHost(broker, host, S("spBv1.0/plant/#")));
    const QString state = S("spBv1.0/STATE/scada");
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(host.publish(state, HostState(false, t0), true));
    QTemporaryDir spool;
    Tool tool;
    ASSERT_TRUE(tool.start(NodeArguments(broker) +
                           QStringList{S("--sparkplug-primary"), S("scada"), S("--poll-delay"),
                                       S("100"), S("--json"), S("--spool"), spool.path()}));
    ASSERT_TRUE(tool.waitForScans(8)) << tool.err().constData();
    EXPECT_EQ(CountOf(host.messages(), S("NBIRTH")), 0) << "born while the primary host is away";

    ASSERT_TRUE(host.publish(state, HostState(true, t0 + 1), true));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const Counted c = CounterOf(Decode(host.messages()));
            return c.historical.contains(true) && c.historical.contains(false);
        },
        WaitMs))
        << tool.err().constData();
    // A message older than the last one says nothing.
    ASSERT_TRUE(host.publish(state, HostState(false, t0), false));
    const int live = CountOf(host.messages(), S("DDATA"));
    ASSERT_TRUE(WaitForCount(host, S("DDATA"), live + 5)) << "a stale STATE stopped the node";

    // Offline again: nothing live until it is back, then a new birth.
    ASSERT_TRUE(host.publish(state, HostState(false, t0 + 2), true));
    ASSERT_TRUE(tool.waitForScans(tool.scans().size() + 3));
    const int quiet = int(host.messages().size());
    ASSERT_TRUE(tool.waitForScans(tool.scans().size() + 5));
    EXPECT_EQ(host.messages().size(), quiet) << "published while the primary host is away";
    ASSERT_TRUE(host.publish(state, HostState(true, t0 + 3), true));
    ASSERT_TRUE(WaitForCount(host, S("NBIRTH"), 2)) << tool.err().constData();
    tool.stop();
    const QList<QJsonObject> all = Decode(host.messages());
    const QList<QJsonObject> second = all.mid(all.indexOf(Of(all, S("NBIRTH")).last()));
    ExpectSeqRunsOn(all.mid(0, all.size() - second.size()));
    ExpectSeqRunsOn(second);
    ExpectEachChangeOnce(PrintedChanges(tool.scans()), CounterOf(all));
}

// No broker at this address: everything goes to the spool.
QStringList NodeWithoutBroker()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 nobody = probe.serverPort();
    probe.close();
    return {S("--sparkplug"),       S("mqtt://127.0.0.1:%1").arg(nobody),
            S("--sparkplug-group"), Group,
            S("--sparkplug-node"),  Node};
}

QList<Reading> Historical(const Counted &c)
{
    QList<Reading> out;
    for (int i = 0; i < c.data.size(); ++i) {
        if (c.historical[i])
            out.append(c.data[i]);
    }
    return out;
}

TEST(SparkplugNode, ADamagedJournalIsSaidAndOnlyItsSoundRecordsAreReplayed)
{
    REQUIRE_DECODER();
    QTemporaryDir spool;
    const QStringList line{S("--poll-delay"), S("50"), S("--json"), S("--spool"), spool.path()};
    const HostRun outage =
        RunOrvexHost(NodeWithoutBroker() + line + QStringList{S("--scans"), S("30")});
    ASSERT_TRUE(outage.finished && outage.exitCode == 0) << outage.err.constData();
    const QDir dir(QDir(spool.path()).filePath(S("sparkplug")));
    const QStringList segments = dir.entryList({S("segment-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(segments.size(), 1);
    // A bit flipped in the middle, and a record cut short at the end.
    QFile file(dir.filePath(segments.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x04);
    bytes += QByteArray("OXJ1\x40\x00\x00\x00", 8);
    file.seek(0);
    file.write(bytes);
    file.close();

    Broker broker;
    Subscriber host;
    ASSERT_TRUE(BrokerWithHost(broker, host, S("spBv1.0/#")));
    Tool tool;
    ASSERT_TRUE(tool.start(NodeArguments(broker) + line));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const Counted c = CounterOf(Decode(host.messages()));
            return c.historical.contains(true) && c.historical.contains(false);
        },
        WaitMs))
        << tool.err().constData() << Kinds(host.messages()).toStdString();
    tool.stop();
    const QByteArray err = tool.err();
    EXPECT_TRUE(err.contains("checksum does not match; the records there are lost"))
        << err.constData();
    EXPECT_TRUE(err.contains("cut short")) << err.constData();
    // What is replayed is what the first run read, in order, with a gap
    // where the damage was and nothing else.
    const QList<Reading> printed = PrintedChanges(HostRun(outage).jsonLines());
    const QList<Reading> replayed = Historical(CounterOf(Decode(host.messages())));
    ASSERT_FALSE(replayed.isEmpty());
    EXPECT_LT(replayed.size(), printed.size());
    int at = 0;
    for (const Reading &r : replayed) {
        while (at < printed.size() && !(printed[at] == r))
            ++at;
        EXPECT_LT(at, printed.size()) << "replayed a reading never read: " << r.value;
    }
}

TEST(SparkplugNode, ADiskThatRefusesTheJournalIsSaidAndTheLineKeepsRunning)
{
    QTemporaryDir spool;
    QProcess tool;
    tool.start(S("prlimit"), QStringList{S("--fsize=2000"), S(ORVEX_HOST_PATH)} +
                                 NodeWithoutBroker() +
                                 QStringList{S("--poll-delay"), S("20"), S("--json"), S("--scans"),
                                             S("40"), S("--spool"), spool.path()});
    ASSERT_TRUE(tool.waitForFinished(WaitMs));
    const QByteArray err = tool.readAllStandardError();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(tool.exitCode(), 0) << err.constData();
    EXPECT_EQ(tool.readAllStandardOutput().count('\n'), 40);
    // Said once for each spell the disk refuses, never once a record: a new
    // segment may take records again before the limit refuses it too.
    const qsizetype refusals = err.count("spool: cannot write");
    EXPECT_GE(refusals, 1) << err.constData();
    EXPECT_LE(refusals, err.count("spool: writing again") + 1) << err.constData();
    EXPECT_TRUE(err.contains("File too large")) << err.constData();
}

// The counter's messages on a plain MQTT topic: (value, reply time) and
// whether each was marked historical.
Counted MqttCounter(const QList<Received> &messages, const QString &topic)
{
    Counted c;
    for (const Received &m : messages) {
        if (m.topic != topic)
            continue;
        const QJsonObject o = Json(m.payload);
        if (o[S("quality")].toString() != S("good"))
            continue;
        c.data.append(Reading{
            qint64(o[S("value")].toDouble()),
            QDateTime::fromString(o[S("time")].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch()});
        c.historical.append(o[S("historical")].toBool());
    }
    return c;
}

TEST(SpoolMqtt, ABrokerOutageOfPlainMqttArrivesAsHistoryBeforeTheLatestValues)
{
    Broker broker;
    auto host = std::make_unique<Subscriber>();
    ASSERT_TRUE(BrokerWithHost(broker, *host, S("orvex/line1/#")));
    SeparatePlc plc;
    ASSERT_TRUE(plc.start({S("--live")}));
    QTemporaryDir spool;
    const QString counter = S("orvex/line1/1/counter");
    Tool tool;
    ASSERT_TRUE(tool.start({S("--mqtt"), broker.url(), S("--line-name"), S("line1"), S("--port"),
                            plc.hostEnd(), S("--baud"), S("115200"), S("--vars"), Demo,
                            S("--timeout"), S("200"), S("--poll-delay"), S("100"), S("--json"),
                            S("--spool"), spool.path()}));
    ASSERT_TRUE(host->waitFor(
        [&](const QList<Received> &m) { return MqttCounter(m, counter).data.size() >= 5; }, WaitMs))
        << tool.err().constData();
    const qint64 outageStart = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(broker.stop());
    // Everything the broker passed on before it went, however late it came.
    ASSERT_TRUE(host->waitForDisconnect());
    const Counted before = MqttCounter(host->messages(), counter);
    ASSERT_TRUE(tool.waitForScans(tool.scans().size() + 10));
    {
        // The tool's first attempt to reach the broker again comes to a
        // stand-in on its port that closes it: the next attempt is two
        // seconds away, far more than the broker needs to come back and the
        // host to subscribe, so the host is there before the history goes out.
        QTcpServer standIn;
        ASSERT_TRUE(standIn.listen(QHostAddress::LocalHost, broker.port()));
        ASSERT_TRUE(standIn.waitForNewConnection(WaitMs)) << tool.err().constData();
        delete standIn.nextPendingConnection();
    }
    ASSERT_TRUE(broker.restart());
    host = std::make_unique<Subscriber>();
    ASSERT_TRUE(host->connect(broker.port(), S("orvex/line1/#")));
    const qint64 outageEnd = QDateTime::currentMSecsSinceEpoch();
    // Readings of the time the history takes to go out join it: the values
    // are live again once the last one to arrive is not historical.
    ASSERT_TRUE(host->waitFor(
        [&](const QList<Received> &m) {
            const Counted c = MqttCounter(m, counter);
            return !c.data.isEmpty() && !c.historical.last() &&
                   c.data.last().timeMs > outageEnd + 500;
        },
        WaitMs * 2))
        << tool.err().constData();
    tool.stop();
    const Counted received = MqttCounter(host->messages(), counter);

    // What was in flight when the broker went is sent again by the library
    // as soon as the tool is back, ahead of the history, at least once: one
    // the broker passed on before it went may come twice.
    const int firstHistory = int(received.historical.indexOf(true));
    ASSERT_GE(firstHistory, 0) << "no historical data";
    Counted all = before;
    for (int i = 0; i < firstHistory; ++i) {
        const Reading &r = received.data[i];
        EXPECT_LT(r.timeMs, outageStart) << "a reading of the outage came as live: " << r.value;
        if (!before.data.contains(r)) {
            all.data.append(r);
            all.historical.append(false);
        }
    }
    Counted after;
    after.data = received.data.mid(firstHistory);
    after.historical = received.historical.mid(firstHistory);

    // History first, in order; the first message after it is the latest value
    // (again, when it is the history's last), then live changes.
    ExpectHistoryThenLive(after);
    const int firstLive = int(after.historical.indexOf(false));
    ASSERT_GT(firstLive, 0);
    for (int i = 0; i < after.data.size(); ++i) {
        if (i == firstLive && after.data[i] == after.data[i - 1])
            continue;
        all.data.append(after.data[i]);
        all.historical.append(after.historical[i]);
    }
    ExpectEachChangeOnce(PrintedChanges(tool.scans()), all);
}

// The value of a sample of /metrics, fetched with curl; -1 when it is not there.
double Sample(const QUrl &view, const QString &sample)
{
    QUrl metrics = view;
    const QString token = QUrlQuery(view).queryItemValue(S("token"));
    metrics.setPath(S("/metrics"));
    metrics.setQuery(QString());
    QProcess curl;
    QStringList arguments{S("-s"), metrics.toString()};
    if (!token.isEmpty())
        arguments << S("-H") << S("Authorization: Bearer ") + token;
    curl.start(S("curl"), arguments);
    curl.waitForFinished(10000);
    for (const QByteArray &line : curl.readAllStandardOutput().split('\n')) {
        if (line.startsWith(sample.toUtf8() + ' '))
            return line.mid(sample.size() + 1).toDouble();
    }
    return -1;
}

TEST(SpoolMqtt, TheJournalsCountsAreServedOnMetricsForEachPublisher)
{
    QTemporaryDir spool;
    Tool tool;
    const QStringList node = NodeWithoutBroker();
    ASSERT_TRUE(tool.start(node + QStringList{S("--mqtt"), node[1], S("--spool"), spool.path(),
                                              S("--spool-max"), S("1"), S("--http"), S("0"),
                                              S("--poll-delay"), S("50"), S("--plain")}));
    const QRegularExpression line(S("web view: (\\S+)"));
    const QByteArray noView("built without its web view");
    ASSERT_TRUE(WaitUntil(
        [&] {
            return line.match(QString::fromUtf8(tool.err())).hasMatch() ||
                   tool.err().contains(noView);
        },
        WaitMs))
        << tool.err().constData();
    if (tool.err().contains(noView))
        GTEST_SKIP() << "this build has no web view (Qt HttpServer)";
    const QUrl view(line.match(QString::fromUtf8(tool.err())).captured(1));
    for (const char *publisher : {"sparkplug", "mqtt"}) {
        const QString pending =
            S("orvex_spool_pending_records{publisher=\"%1\"}").arg(S(publisher));
        EXPECT_TRUE(WaitUntil([&] { return Sample(view, pending) >= 3; }, WaitMs)) << publisher;
        EXPECT_EQ(
            Sample(view,
                   S("orvex_spool_dropped_records_total{publisher=\"%1\"}").arg(S(publisher))),
            0)
            << publisher;
        EXPECT_GT(Sample(view, S("orvex_spool_bytes{publisher=\"%1\"}").arg(S(publisher))), 0)
            << publisher;
    }
}

TEST(SparkplugOptions, BadOptionsAreRefusedWithTheirReason)
{
    const struct {
        QStringList arguments;
        const char *said;
    } cases[] = {
        {{S("--sparkplug"), S("mqtt://127.0.0.1:1")}, "--sparkplug needs --sparkplug-group"},
        {{S("--sparkplug"), S("http://broker"), S("--sparkplug-group"), S("g")},
         "--sparkplug wants mqtt://HOST[:PORT]"},
        {{S("--sparkplug"), S("mqtt://127.0.0.1:1"), S("--sparkplug-group"), S("a/b")},
         "the group id \"a/b\" must not hold"},
        {{S("--sparkplug"), S("mqtt://127.0.0.1:1"), S("--sparkplug-group"), S("g"),
          S("--sparkplug-node"), S("n+")},
         "the node id \"n+\" must not hold"},
        {{S("--sparkplug"), S("mqtt://127.0.0.1:1"), S("--sparkplug-group"), S("g"),
          S("--sparkplug-primary"), S("a#")},
         "the host id \"a#\" must not hold"},
        {{S("--spool"), S("/tmp/orvex-spool")}, "--spool needs --sparkplug or --mqtt"},
        {{S("--mqtt"), S("mqtt://127.0.0.1:1"), S("--spool-max"), S("5")},
         "--spool-max needs --spool DIR"},
        {{S("--mqtt"), S("mqtt://127.0.0.1:1"), S("--spool"), S("/tmp/orvex-spool"),
          S("--spool-max"), S("0")},
         "--spool-max wants a whole number of MB"},
        {{S("--sparkplug"), S("mqtt://127.0.0.1:1"), S("--sparkplug-group"), S("g"), S("--spool"),
          S("/proc/orvex-nowhere")},
         "--spool: cannot create the spool folder"},
    };
    for (const auto &c : cases) {
        const HostRun run = RunOrvexHost(c.arguments + QStringList{S("--scans"), S("1")});
        ASSERT_TRUE(run.finished) << c.said;
        EXPECT_EQ(run.exitCode, 2) << c.said << "\n" << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.said)) << c.said << "\n" << run.err.constData();
    }
}

// The variables of a line file read again: station 1 goes by a name, the
// counter carries a unit and a deadband; the reload drops station 2 and
// adds a variable to station 1.
const char ReloadBefore[] = R"({"stations": {"1": {"name": "press"}}, "variables": [
  {"name": "counter",    "station": 1, "area": 3, "address": "0", "unit": "rpm", "deadband": 5},
  {"name": "slow_count", "station": 2, "area": 3, "address": "0"}
]})";
const char ReloadAfter[] = R"({"stations": {"1": {"name": "press"}}, "variables": [
  {"name": "counter", "station": 1, "area": 3, "address": "0", "unit": "rpm", "deadband": 5},
  {"name": "ramp",    "station": 1, "area": 3, "address": "2", "unit": "mm"}
]})";

TEST(SparkplugNode, AReloadRebirthsTheNodeWithTheNewMetricsAndBuriesAStationLeftOut)
{
    REQUIRE_DECODER();
    SeparatePlc plc;
    ASSERT_TRUE(plc.start({S("--live")}));
    Broker broker;
    Subscriber host;
    ASSERT_TRUE(BrokerWithHost(broker, host, S("spBv1.0/#")));
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("vars.json")), ReloadBefore);
    const QString line = LineFile(dir, plc);
    HostProcess tool;
    ASSERT_TRUE(tool.start(NodeArguments(broker) + QStringList{S("--config"), line}));
    ASSERT_TRUE(WaitForCount(host, S("DBIRTH"), 1, S("station-2"))) << tool.err().constData();
    // The counter steps by one a tick: enough data for the deadband to show.
    ASSERT_TRUE(WaitForCount(host, S("DDATA"), 4, S("press")))
        << tool.err().constData() << Kinds(host.messages()).toStdString();
    const int beforeReload = host.messages().size();

    WriteFile(vars, ReloadAfter);
    ASSERT_EQ(::kill(pid_t(tool.pid()), SIGHUP), 0);
    ASSERT_TRUE(WaitForCount(host, S("NBIRTH"), 2)) << tool.err().constData();
    ASSERT_TRUE(WaitForCount(host, S("DBIRTH"), 2, S("press"))) << tool.err().constData();
    ASSERT_TRUE(WaitForCount(host, S("DDATA"), 1, S("press"))) << tool.err().constData();
    const QList<QJsonObject> all = Decode(host.messages());

    // Named by the variables file, the unit a property of the birth.
    const QJsonObject first = Of(all, S("DBIRTH"), S("press")).first();
    EXPECT_EQ(MetricOf(first, S("counter"))[S("unit")].toString(), S("rpm"));
    EXPECT_TRUE(MetricOf(first, S("ramp")).isEmpty());
    EXPECT_EQ(CountOf(host.messages(), S("DBIRTH"), S("station-1")), 0);

    // Data under the deadband: each counter value sent is more than 5
    // from the one sent before it.
    qint64 last = Number(MetricOf(first, S("counter")));
    int sent = 0;
    for (int i = 0; i < beforeReload; ++i) {
        const QJsonObject counter = MetricOf(all[i], S("counter"));
        if (KindOf(all[i]) != S("DDATA") || counter.isEmpty())
            continue;
        EXPECT_GT(std::abs(Number(counter) - last), 5) << "message " << i;
        last = Number(counter);
        ++sent;
    }
    EXPECT_GE(sent, 2);

    // The reload: the station no variable names dies, then a fresh NBIRTH
    // (seq 0) and a DBIRTH with the new metric, its unit and its alias.
    const int death = IndexOf(all, S("DDEATH"), S("station-2"), 0);
    const int rebirth = IndexOf(all, S("NBIRTH"), QString(), 1);
    ASSERT_GE(death, beforeReload) << Kinds(host.messages()).toStdString();
    ASSERT_GT(rebirth, death);
    EXPECT_EQ(all[rebirth][S("seq")].toInt(-1), 0);
    EXPECT_EQ(IndexOf(all, S("DBIRTH"), S("station-2"), rebirth), -1);
    const int born = IndexOf(all, S("DBIRTH"), S("press"), rebirth);
    ASSERT_GT(born, rebirth);
    const QJsonObject ramp = MetricOf(all[born], S("ramp"));
    ASSERT_FALSE(ramp.isEmpty());
    EXPECT_EQ(ramp[S("unit")].toString(), S("mm"));
    EXPECT_FALSE(MetricOf(all[born], S("counter")).isEmpty());
    // Data after the rebirth names only metrics of the new birth.
    for (int i = born + 1; i < all.size(); ++i) {
        for (const QJsonValue &m : all[i][S("metrics")].toArray())
            EXPECT_FALSE(m[S("name")].toString().isEmpty()) << "an alias the rebirth did not give";
    }
    EXPECT_EQ(tool.stop(), 0) << tool.err().constData();
}

// A reload that keeps every metric as declared but reads its word otherwise:
// the same bytes from the device, another value to publish.
TEST(SparkplugNode, AReloadThatReadsTheSameBytesOtherwiseSendsTheNewValue)
{
    REQUIRE_DECODER();
    SeparatePlc plc;
    ASSERT_TRUE(plc.start());
    Broker broker;
    Subscriber host;
    ASSERT_TRUE(BrokerWithHost(broker, host, S("spBv1.0/#")));
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("vars.json")), R"([
  {"name": "level", "station": 1, "area": 3, "address": "0"}])");
    const QString line = LineFile(dir, plc);
    HostProcess tool;
    ASSERT_TRUE(tool.start(NodeArguments(broker) + QStringList{S("--config"), line}));
    ASSERT_TRUE(WaitForCount(host, S("DBIRTH"), 1)) << tool.err().constData();
    const QJsonObject born = MetricOf(Of(Decode(host.messages()), S("DBIRTH")).first(), S("level"));
    ASSERT_TRUE(born[S("value")].isDouble()) << QJsonDocument(born).toJson().constData();
    const qint64 before = Number(born);

    WriteFile(vars,
              R"([{"name": "level", "station": 1, "area": 3, "address": "0", "offset": 1000}])");
    ASSERT_EQ(::kill(pid_t(tool.pid()), SIGHUP), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const QJsonObject &m : Of(Decode(host.messages()), S("DDATA"))) {
                if (Number(MetricOf(m, S("level"))) == before + 1000)
                    return true;
            }
            return false;
        },
        WaitMs))
        << tool.err().constData() << Kinds(host.messages()).toStdString();
    // The metrics stayed as they were: no rebirth for it.
    EXPECT_EQ(CountOf(host.messages(), S("NBIRTH")), 1);
    EXPECT_EQ(tool.stop(), 0) << tool.err().constData();
}

TEST(SparkplugNode, AStationNameThatCannotBeADeviceIdIsRefusedAtLoad)
{
    const struct {
        const char *stations, *said;
    } cases[] = {
        {R"({"1": {"name": "a/b"}})", "field \"name\": must not hold '/', '+', '#'"},
        {R"({"1": {"name": "a+"}})", "field \"name\": must not hold '/', '+', '#'"},
        {R"({"1": {"name": ""}})", "field \"name\": must not be empty"},
        {R"({"1": {"name": 7}})", "field \"name\": a string is expected"},
        {R"({"1": {"name": "press"}, "2": {"name": "press"}})",
         "\"press\" is already the name of station 1"},
        {R"({"1": {"name": "station-2"}})", "\"station-2\" is what station 2 is called"},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString vars =
            WriteFile(dir.filePath(S("vars.json")), S(R"({"stations": %1, "variables": [
                {"name": "a", "station": 1, "area": 3, "address": "0"},
                {"name": "b", "station": 2, "area": 3, "address": "0"}]})")
                                                        .arg(S(c.stations))
                                                        .toUtf8());
        const HostRun run = RunOrvexHost({S("--vars"), vars, S("--scans"), S("1")});
        ASSERT_TRUE(run.finished) << c.said;
        EXPECT_EQ(run.exitCode, 2) << c.said << "\n" << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.said)) << c.said << "\n" << run.err.constData();
    }
    // A name of its own default form is no clash.
    const QString vars = WriteFile(dir.filePath(S("vars.json")), R"({"stations":
        {"1": {"name": "station-1"}}, "variables": [{"name": "a", "area": 3, "address": "0"}]})");
    const HostRun run = RunOrvexHost({S("--vars"), vars, S("--scans"), S("1")});
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.constData();
}

} // namespace
