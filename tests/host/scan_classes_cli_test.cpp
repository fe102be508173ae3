// Scan classes end to end: orvex-host against the embedded PLC on its paced
// 19 200-baud line, the periods read from the per-scan JSON.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>

#include <algorithm>

namespace {

const char ThreeClasses[] = R"({
  "stations": {"2": {"every": "1s"}},
  "variables": [
    {"name": "counter", "station": 1, "area": 3, "address": "0", "every": "100ms"},
    {"name": "ramp", "station": 1, "area": 3, "address": "2", "every": "100ms"},
    {"name": "setpoint", "station": 1, "area": 3, "address": "20", "type": "int16", "every": "300ms"},
    {"name": "toggles", "station": 1, "area": 0, "address": "0.0", "count": 8, "every": "300ms"},
    {"name": "slow_count", "station": 2, "area": 3, "address": "0"},
    {"name": "temperature", "station": 2, "area": 3, "address": "2", "type": "int16"}
  ]})";

// The achieved periods of one class over the run, one per round seen.
QList<double> AchievedOf(const QList<QJsonObject> &scans, qint64 everyMs, QJsonObject *last)
{
    QList<double> achieved;
    double rounds = 0;
    for (const QJsonObject &scan : scans) {
        for (const QJsonValue &v : scan.value(QLatin1String("classes")).toArray()) {
            const QJsonObject c = v.toObject();
            if (c.value(QLatin1String("every_ms")).toDouble() != double(everyMs))
                continue;
            *last = c;
            const double now = c.value(QLatin1String("rounds")).toDouble();
            if (now > rounds && c.value(QLatin1String("achieved_ms")).toDouble() > 0)
                achieved.append(c.value(QLatin1String("achieved_ms")).toDouble());
            rounds = now;
        }
    }
    return achieved;
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

HostRun RunClasses(const QString &vars, const QStringList &more)
{
    return RunOrvexHost(QStringList{QStringLiteral("--vars"), vars, QStringLiteral("--json")} +
                        more);
}

TEST(ScanClassesCli, EachClassKeepsItsPeriod)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("vars.json")), ThreeClasses);
    const HostRun run = RunClasses(vars, {QStringLiteral("--duration"), QStringLiteral("3.5")});
    ASSERT_RAN(run);
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_FALSE(scans.isEmpty());
    // The line carries the three classes with room to spare.
    EXPECT_GT(scans.last().value(QLatin1String("line_utilisation")).toDouble(), 0.1);
    EXPECT_LT(scans.last().value(QLatin1String("line_utilisation")).toDouble(), 0.7);
    EXPECT_EQ(scans.last().value(QLatin1String("stretch")).toDouble(), 1.0);
    struct Expected {
        qint64 everyMs;
        int fewestRounds;
    };
    for (const Expected &e : {Expected{100, 20}, Expected{300, 7}, Expected{1000, 2}}) {
        SCOPED_TRACE(e.everyMs);
        QJsonObject last;
        const QList<double> achieved = AchievedOf(scans, e.everyMs, &last);
        ASSERT_GE(last.value(QLatin1String("rounds")).toDouble(), e.fewestRounds);
        // The median stands however busy the machine is now and then.
        EXPECT_NEAR(Median(achieved) / double(e.everyMs), 1.0, 0.1);
    }
    // A scan is a round of the fastest class: ten a second.
    EXPECT_NEAR(scans.last()
                    .value(QLatin1String("stats"))
                    .toObject()
                    .value(QLatin1String("scans_per_s"))
                    .toDouble(),
                10.0, 1.5);
    // The slower variables were read, at their own pace.
    EXPECT_EQ(Variable(scans.last(), "temperature").value(QLatin1String("status")).toString(),
              QStringLiteral("ok"));
}

// A load the line cannot carry is run stretched, said at the start on
// standard error and in the JSON, never silently; each class still gets its
// turn.
TEST(ScanClassesCli, OverCapacityStretchesEveryClassAndSaysSo)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("vars.json")), R"([
      {"name": "counter", "station": 1, "area": 3, "address": "0", "every": "10ms"},
      {"name": "toggles", "station": 1, "area": 0, "address": "0.0", "count": 8, "every": "20ms"},
      {"name": "temperature", "station": 2, "area": 3, "address": "2", "type": "int16", "every": "40ms"}
    ])");
    const HostRun run = RunClasses(vars, {QStringLiteral("--duration"), QStringLiteral("2")});
    ASSERT_RAN(run);
    EXPECT_TRUE(run.err.contains("warning: the scan classes need")) << run.err.constData();
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_FALSE(scans.isEmpty());
    const double stretch = scans.last().value(QLatin1String("stretch")).toDouble();
    EXPECT_GT(stretch, 1.0);
    EXPECT_GT(scans.last().value(QLatin1String("line_utilisation")).toDouble(), 1.0);
    EXPECT_TRUE(scans.first()
                    .value(QLatin1String("notices"))
                    .toArray()
                    .first()
                    .toString()
                    .contains(QLatin1String("stretched")));
    for (const qint64 every : {10, 20, 40}) {
        SCOPED_TRACE(every);
        QJsonObject last;
        const QList<double> achieved = AchievedOf(scans, every, &last);
        EXPECT_DOUBLE_EQ(last.value(QLatin1String("run_ms")).toDouble(), double(every) * stretch);
        ASSERT_GE(last.value(QLatin1String("rounds")).toDouble(), 5) << "starved";
        EXPECT_NEAR(Median(achieved) / (double(every) * stretch), 1.0, 0.15);
    }
}

// A write goes out ahead of the due reads, and its latency, request to
// confirmed reply, is in its outcome and in the scan's list.
TEST(ScanClassesCli, WritesGoFirstAndTheirLatencyIsShown)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("vars.json")), ThreeClasses);
    const HostRun run = RunClasses(vars, {QStringLiteral("--write"), QStringLiteral("setpoint=12"),
                                          QStringLiteral("--duration"), QStringLiteral("1")});
    ASSERT_RAN(run);
    const QList<QJsonObject> scans = run.jsonLines();
    double latency = -1;
    int listed = 0;
    for (const QJsonObject &scan : scans) {
        for (const QJsonValue &r : scan.value(QLatin1String("requests")).toArray())
            latency = r.toObject().value(QLatin1String("latency_ms")).toDouble(-1);
        listed += int(scan.value(QLatin1String("write_latency_ms")).toArray().size());
    }
    EXPECT_EQ(listed, 1);
    // Two exchanges at most at 19 200 baud: the one on the wire and the
    // write; a write queued behind the due reads would wait for all of them.
    EXPECT_GT(latency, 0);
    EXPECT_LT(latency, 250);
    EXPECT_EQ(Variable(scans.last(), "setpoint").value(QLatin1String("value")).toInt(), 12);
}

TEST(ScanClassesCli, PlanShowsTheCapacityOfEachClass)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("vars.json")), ThreeClasses);
    const HostRun text = RunOrvexHost({QStringLiteral("--plan"), QStringLiteral("--vars"), vars,
                                       QStringLiteral("--baud"), QStringLiteral("19200")});
    ASSERT_RAN(text);
    EXPECT_TRUE(text.out.contains("scan classes: line utilisation")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("  every 100ms: 1 request(s)")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("values at most 2000 ms old")) << text.out.constData();
    const HostRun json = RunOrvexHost(
        {QStringLiteral("--plan"), QStringLiteral("--json"), QStringLiteral("--vars"), vars});
    ASSERT_RAN(json);
    const QJsonObject capacity =
        json.jsonLines().value(0).value(QLatin1String("capacity")).toObject();
    const QJsonArray classes = capacity.value(QLatin1String("classes")).toArray();
    ASSERT_EQ(classes.size(), 3);
    EXPECT_EQ(classes[1].toObject().value(QLatin1String("variables")).toArray(),
              (QJsonArray{QStringLiteral("setpoint"), QStringLiteral("toggles")}));
}

// The queue takes --queue-max requests; one more is refused at once.
TEST(ScanClassesCli, AFullQueueRefusesAtOnce)
{
    const HostRun run = RunOrvexHost({QStringLiteral("--queue-max"), QStringLiteral("1"),
                                      QStringLiteral("--write"), QStringLiteral("setpoint=1"),
                                      QStringLiteral("--write"), QStringLiteral("lamp=1")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("--write lamp=1: queue full: 1 requests wait for the line"))
        << run.err.constData();
}

// Over TCP nothing paces the polling: 1000 ms unless told, --every 0 for
// the plain scan.
// The bridge to the simulator takes one connection: a PLC for each run.
HostRun RunBehindTcp(const QStringList &more)
{
    SeparatePlc plc;
    quint16 port = 0;
    if (!plc.startBehindTcp(&port))
        return HostRun();
    return RunOrvexHost(
        QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port),
                    QStringLiteral("--vars"), QStringLiteral(ORVEX_DEMO_VARS),
                    QStringLiteral("--json"), QStringLiteral("--scans"), QStringLiteral("2")} +
        more);
}

TEST(ScanClassesCli, TcpPollsOncePerSecondByDefault)
{
    const HostRun paced = RunBehindTcp({});
    ASSERT_RAN(paced);
    const QJsonObject last = paced.jsonLines().last();
    const QJsonArray classes = last.value(QLatin1String("classes")).toArray();
    ASSERT_EQ(classes.size(), 1);
    EXPECT_EQ(classes[0].toObject().value(QLatin1String("every")).toString(), QStringLiteral("1s"));
    EXPECT_GE(last.value(QLatin1String("elapsed_s")).toDouble(), 0.9);
    const HostRun free = RunBehindTcp({QStringLiteral("--every"), QStringLiteral("0")});
    ASSERT_RAN(free);
    EXPECT_FALSE(free.jsonLines().last().contains(QLatin1String("classes")));
    EXPECT_LT(free.jsonLines().last().value(QLatin1String("elapsed_s")).toDouble(), 0.9);
}

} // namespace
