// orvex-host's exit statuses as scripts see them, and a dead station on a
// paced line taken off scan while the healthy one stays fresh.
#include "cli_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <gtest/gtest.h>

namespace {

const QString Demo = QStringLiteral(ORVEX_DEMO_VARS);

QStringList Args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out.append(QLatin1String(a));
    return out;
}

TEST(HealthCli, ExitStatusesTellWhatTheRunAchieved)
{
    QTemporaryDir dir;
    SeparatePlc plc; // station 1 only: the demo's station 2 never answers
    ASSERT_TRUE(plc.start(Args({"--stations", "1"})));
    const QString missingDevice = dir.filePath(QStringLiteral("no-such-tty"));
    struct Row {
        QStringList arguments;
        int status;
        QString message;
    };
    const Row rows[] = {
        {Args({"--scans", "2", "--plain"}), 0, QString()},
        {QStringList{QStringLiteral("--port"), plc.hostEnd(), QStringLiteral("--vars"), Demo} +
             Args({"--baud", "115200", "--timeout", "50", "--retries", "0", "--scans", "2",
                   "--plain"}),
         1, QStringLiteral("never read: slow_count, temperature")},
        {{QStringLiteral("--port"), missingDevice, QStringLiteral("--vars"), Demo},
         1,
         QStringLiteral("cannot open serial port %1: ").arg(missingDevice)},
        {Args({"--demote-after", "0"}), 2,
         QStringLiteral("--demote-after: a whole number from 1 to 1000 is expected")},
        {Args({"--demote-for", "5000", "--demote-max", "1000"}), 2,
         QStringLiteral("--demote-max: at least --demote-for (5000 ms) is expected")},
        {Args({"--late-guard", "-1"}), 2,
         QStringLiteral("--late-guard: a whole number from 0 to 60000")},
    };
    for (const Row &r : rows) {
        const HostRun run = RunOrvexHost(r.arguments);
        const std::string args = r.arguments.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(run.finished) << args;
        EXPECT_EQ(run.exitCode, r.status) << args << "\n" << run.err.constData();
        EXPECT_TRUE(QString::fromLocal8Bit(run.err).contains(r.message))
            << args << "\nstderr: " << run.err.constData();
    }
}

QJsonObject Named(const QJsonArray &list, const char *key, const QJsonValue &value)
{
    for (const QJsonValue &v : list) {
        if (v[QLatin1String(key)] == value)
            return v.toObject();
    }
    return QJsonObject();
}

TEST(HealthCli, ADeadStationOnAPacedLineGoesOffScanAndTheHealthyOneStaysFresh)
{
    SeparatePlc plc;
    ASSERT_TRUE(plc.start(Args({"--stations", "1,2", "--baud", "19200", "--dead", "2"})));
    const HostRun run = RunOrvexHost(
        QStringList{QStringLiteral("--port"), plc.hostEnd(), QStringLiteral("--vars"), Demo} +
        Args({"--baud", "19200", "--timeout", "250", "--retries", "1", "--demote-for", "400",
              "--duration", "2", "--json"}));
    ASSERT_TRUE(run.finished) << run.err.constData();
    EXPECT_EQ(run.exitCode, 1) << "station 2 was never read";
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_GE(scans.size(), 2) << run.err.constData();
    const QJsonObject last = scans.last();
    const QJsonArray stations = last[QLatin1String("stats")][QLatin1String("stations")].toArray();
    const QJsonObject dead = Named(stations, "station", 2);
    EXPECT_EQ(dead[QLatin1String("state")].toString(), QStringLiteral("offline"));
    EXPECT_TRUE(dead[QLatin1String("since")].toString().endsWith(QLatin1Char('Z'))) << "UTC";
    EXPECT_TRUE(dead[QLatin1String("next_probe")].isString());
    EXPECT_GT(dead[QLatin1String("skipped")].toInt(), 0);
    // Two give-ups of two tries before it went off scan, then one request per
    // probe (400 ms doubling: at most four in two seconds).
    EXPECT_LE(dead[QLatin1String("exchanges")].toInt(), 4 + 4);
    EXPECT_EQ(Named(stations, "station", 1)[QLatin1String("state")].toString(),
              QStringLiteral("online"));
    // Off scan, station 2 costs nothing: without demotion every scan would
    // take at least 2 blocks x 2 tries x 250 ms, two scans in two seconds.
    // (The timeout is far past any delay a busy machine adds to station 1's
    // replies, which must never time out.)
    EXPECT_GT(last[QLatin1String("scan")].toInt(), 5);
    const QJsonArray variables = last[QLatin1String("variables")].toArray();
    const QJsonObject counter = Named(variables, "name", QStringLiteral("counter"));
    EXPECT_EQ(counter[QLatin1String("quality")].toString(), QStringLiteral("good"));
    EXPECT_LT(counter[QLatin1String("age_ms")].toInt(), 500);
    EXPECT_TRUE(counter[QLatin1String("last_good")].toString().endsWith(QLatin1Char('Z')));
    const QJsonObject temperature = Named(variables, "name", QStringLiteral("temperature"));
    EXPECT_EQ(temperature[QLatin1String("quality")].toString(), QStringLiteral("bad"));
    EXPECT_TRUE(temperature[QLatin1String("last_good")].isNull());
    EXPECT_TRUE(
        temperature[QLatin1String("reason")].toString().startsWith(QStringLiteral("never read")))
        << qPrintable(temperature[QLatin1String("reason")].toString());
    EXPECT_TRUE(last[QLatin1String("time")].toString().endsWith(QLatin1Char('Z')));
}

// Station 1 hears only every other request: each exchange fails once and
// then succeeds. With --retries 1 that is within the retries of every
// exchange, so none may be given up; a failure count that ran on across
// exchanges would give every second one up.
//
// The answered attempt must be judged answered however busy the machine:
// a reply later than the timeout, or one cut by a pause past the gap, is a
// second failure of the same exchange and gives it up rightly. So both are
// far beyond any scheduling delay; only the unanswered attempts wait the
// timeout out, two scans' worth.
TEST(HealthCli, IsolatedFailuresWithinTheRetriesNeverGiveAnExchangeUp)
{
    SeparatePlc plc;
    ASSERT_TRUE(
        plc.start(Args({"--stations", "1,2", "--baud", "115200", "--answer-every", "1:2"})));
    const HostRun run = RunOrvexHost(
        QStringList{QStringLiteral("--port"), plc.hostEnd(), QStringLiteral("--vars"), Demo} +
        Args({"--baud", "115200", "--timeout", "400", "--gap", "400", "--retries", "1", "--scans",
              "2", "--json"}));
    ASSERT_TRUE(run.finished) << run.err.constData();
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    // A scan this slow brings refreshes between the scan ends: the scan
    // ends are the ones to count.
    QList<QJsonObject> scans;
    for (const QJsonObject &line : run.jsonLines()) {
        if (line[QLatin1String("trigger")].toString() == QLatin1String("scan"))
            scans.append(line);
    }
    ASSERT_EQ(scans.size(), 2) << run.err.constData();
    const QJsonObject s1 =
        Named(scans.constLast()[QLatin1String("stats")][QLatin1String("stations")].toArray(),
              "station", 1);
    EXPECT_GE(s1[QLatin1String("timeouts")].toInt(), 4) << "every exchange failed once";
    EXPECT_EQ(s1[QLatin1String("give_ups")].toInt(), 0);
    EXPECT_EQ(s1[QLatin1String("state")].toString(), QStringLiteral("online"));
}

// Station 2 answers 450 ms after each request, past the 250 ms timeout: its
// replies are drained by the 500 ms late guard or dropped as not belonging
// to the request after it, never stored. Each margin (station 1's reply
// within the timeout, the late reply past it and within the guard) is far
// beyond what a busy machine delays a process by.
TEST(HealthCli, ALateReplyIsNeverStored)
{
    SeparatePlc plc;
    ASSERT_TRUE(plc.start(Args({"--stations", "1,2", "--baud", "115200", "--late", "2:450"})));
    const HostRun run = RunOrvexHost(
        QStringList{QStringLiteral("--port"), plc.hostEnd(), QStringLiteral("--vars"), Demo} +
        Args({"--baud", "115200", "--timeout", "250", "--late-guard", "500", "--retries", "0",
              "--scans", "3", "--no-demote", "--json"}));
    ASSERT_TRUE(run.finished) << run.err.constData();
    EXPECT_EQ(run.exitCode, 1) << "station 2 was never read";
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_EQ(scans.size(), 3) << run.err.constData();
    const QJsonObject last = scans.last();
    const QJsonArray variables = last[QLatin1String("variables")].toArray();
    for (const char *name : {"slow_count", "temperature"}) {
        const QJsonObject v = Named(variables, "name", QLatin1String(name));
        EXPECT_TRUE(v[QLatin1String("value")].isNull()) << name;
        EXPECT_EQ(v[QLatin1String("quality")].toString(), QStringLiteral("bad")) << name;
    }
    const QJsonArray stations = last[QLatin1String("stats")][QLatin1String("stations")].toArray();
    EXPECT_EQ(Named(stations, "station", 1)[QLatin1String("give_ups")].toInt(), 0);
    EXPECT_EQ(Named(stations, "station", 1)[QLatin1String("good")].toInt(),
              Named(stations, "station", 1)[QLatin1String("exchanges")].toInt());
    EXPECT_EQ(Named(stations, "station", 2)[QLatin1String("good")].toInt(), 0);
    EXPECT_GT(last[QLatin1String("stats")][QLatin1String("stale_bytes")].toInt(), 0)
        << "the late replies were thrown away";
}

// The device goes away for a while (the pty pair closed and made again at
// the same path; the TCP bridge stopped and started on the same port): the
// tool names it, says why, reopens it and the values come back.
TEST(HealthCli, ADeviceRemovedAndRestoredIsReopenedAndTheValuesComeBack)
{
    struct Row {
        const char *what;
        bool tcp;
    };
    const Row rows[] = {{"a pty pair", false}, {"a TCP bridge", true}};
    for (const Row &r : rows) {
        SeparatePlc plc;
        quint16 port = 0;
        const QStringList stations = Args({"--stations", "1,2"});
        const auto bringUp = [&] {
            return r.tcp ? plc.startBehindTcp(&port, stations) : plc.start(stations);
        };
        ASSERT_TRUE(bringUp()) << r.what;
        const QString device = r.tcp ? QStringLiteral("127.0.0.1:%1").arg(port) : plc.hostEnd();
        HostProcess host;
        ASSERT_TRUE(
            host.start(QStringList{r.tcp ? QStringLiteral("--tcp") : QStringLiteral("--port"),
                                   device, QStringLiteral("--vars"), Demo} +
                       Args({"--baud", "115200", "--timeout", "100", "--json"})))
            << r.what;
        const auto counterGoodAfter = [&host](int from) {
            const QList<QJsonObject> scans = host.jsonLinesFrom(from);
            return !scans.isEmpty() &&
                   Variable(scans.last(), "counter")[QLatin1String("quality")].toString() ==
                       QLatin1String("good");
        };
        ASSERT_TRUE(host.waitFor([&] { return counterGoodAfter(0); })) << r.what << "\n"
                                                                       << host.err().constData();
        plc.stop(); // the device is gone
        ASSERT_TRUE(host.waitForError("every station is offline; trying again in 1 s"))
            << r.what << "\n"
            << host.err().constData();
        ASSERT_TRUE(bringUp()) << r.what;
        const QByteArray reopened =
            QStringLiteral("the line %1 is open again").arg(device).toLocal8Bit();
        ASSERT_TRUE(host.waitForError(reopened)) << r.what << "\n" << host.err().constData();
        const int afterReopen = int(host.out().size());
        // A scan that began before the reopening may still end bad; the
        // values are back once a later one shows them good.
        EXPECT_TRUE(host.waitFor([&] { return counterGoodAfter(afterReopen); }))
            << r.what << "\n"
            << host.err().constData();
        EXPECT_EQ(host.stop(), 0) << r.what << "\n" << host.err().constData();
        const QByteArray err = host.err();
        EXPECT_TRUE(err.contains(QStringLiteral("the line %1 failed: ").arg(device).toLocal8Bit()))
            << r.what << "\n"
            << err.constData();
        const QJsonObject last = host.jsonLinesFrom(0).last();
        const QJsonObject counter =
            Named(last[QLatin1String("variables")].toArray(), "name", QStringLiteral("counter"));
        EXPECT_EQ(counter[QLatin1String("quality")].toString(), QStringLiteral("good"))
            << r.what << "\n"
            << err.constData();
        const QJsonArray states =
            last[QLatin1String("stats")].toObject()[QLatin1String("stations")].toArray();
        EXPECT_EQ(Named(states, "station", 1)[QLatin1String("state")].toString(),
                  QStringLiteral("online"))
            << r.what;
    }
}

} // namespace
