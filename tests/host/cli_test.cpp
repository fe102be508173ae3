// orvex-host run as a user runs it: against its embedded simulated PLC, a
// separate orvex-plc-sim on a socat pty pair, the same behind a TCP bridge,
// and with the mistakes a user makes.
#include "cli_support.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString Demo = QStringLiteral(ORVEX_DEMO_VARS);

// The outcomes of --write and --read-once over every scan object.
QList<QJsonObject> Requests(const QList<QJsonObject> &scans)
{
    QList<QJsonObject> all;
    for (const QJsonObject &scan : scans) {
        for (const QJsonValue &r : scan[QLatin1String("requests")].toArray())
            all.append(r.toObject());
    }
    return all;
}

TEST(CliEmbedded, JsonScansShowTheLiveValuesAndWritesComeBackFromThePlc)
{
    const HostRun run = RunOrvexHost(
        {QStringLiteral("--scans"), QStringLiteral("3"), QStringLiteral("--json"),
         QStringLiteral("--write"), QStringLiteral("setpoint=-1234"), QStringLiteral("--write"),
         QStringLiteral("lamp=1"), QStringLiteral("--read-once"), QStringLiteral("ramp")});
    ASSERT_RAN(run);
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_EQ(scans.size(), 3) << run.out.constData();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scans[i][QLatin1String("scan")].toInt(), i + 1);

    const QList<QJsonObject> requests = Requests(scans);
    ASSERT_EQ(requests.size(), 3);
    for (const QJsonObject &r : requests)
        EXPECT_TRUE(r[QLatin1String("ok")].toBool())
            << r[QLatin1String("outcome")].toString().toStdString();

    // The values of the last scan: read back from the PLC by the cyclic
    // reads that followed the writes.
    const QJsonObject last = scans.last();
    EXPECT_EQ(Variable(last, "setpoint")[QLatin1String("value")].toInt(), -1234);
    EXPECT_EQ(Variable(last, "lamp")[QLatin1String("value")].toInt(), 1);
    // Station 1's live words, all from one block: after k ticks the counter
    // is k, the ramp 10 k (for k up to 100) and the wave 100 sin(2 pi k / 64).
    const int k = Variable(last, "counter")[QLatin1String("value")].toInt();
    EXPECT_GE(k, 1);
    ASSERT_LE(k, 100) << "the run is meant to last well under ten seconds";
    EXPECT_EQ(Variable(last, "ramp")[QLatin1String("value")].toInt(), 10 * k);
    EXPECT_NEAR(Variable(last, "wave")[QLatin1String("value")].toDouble(),
                100.0 * std::sin(2 * M_PI * k / 64.0), 1e-3);
    for (const char *name : {"counter", "toggles", "light", "slow_count", "temperature"})
        EXPECT_EQ(Variable(last, name)[QLatin1String("status")].toString(), QStringLiteral("ok"))
            << name;
    for (const int station : {1, 2}) {
        const QJsonObject s = StationStats(last, station);
        EXPECT_GT(s[QLatin1String("exchanges")].toInt(), 0) << station;
        EXPECT_EQ(s[QLatin1String("exchanges")].toInt(), s[QLatin1String("good")].toInt())
            << station;
        EXPECT_EQ(s[QLatin1String("give_ups")].toInt(), 0) << station;
    }
}

TEST(CliEmbedded, AWriteThenAOneShotReadOfTheSameVariableEndsTheRunByItself)
{
    const HostRun run = RunOrvexHost({QStringLiteral("--write"), QStringLiteral("setpoint=777"),
                                      QStringLiteral("--read-once"), QStringLiteral("setpoint")});
    ASSERT_RAN(run);
    // The one-shot read is answered by the PLC after the write: it reads the
    // written value back from the PLC's memory.
    EXPECT_TRUE(run.out.contains("write setpoint=777: written (1 exchange)"))
        << run.out.constData();
    EXPECT_TRUE(run.out.contains("read-once setpoint: read: 777")) << run.out.constData();
}

TEST(CliEmbedded, PlanAloneShowsTheRequestsAndTheGapsWithoutALine)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("v.json")), R"([
        {"name": "a", "area": 3, "address": "200", "count": 4},
        {"name": "b", "area": 3, "address": "220", "count": 2}])");
    const HostRun run = RunOrvexHost({QStringLiteral("--plan"), QStringLiteral("--vars"), vars,
                                      QStringLiteral("--max-block"), QStringLiteral("16")});
    ASSERT_RAN(run);
    EXPECT_TRUE(run.out.contains("plan: 1 request(s) per scan")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("station 1 area 3 (words) index 100 count 12 words, 8+29 bytes"))
        << run.out.constData();
    EXPECT_TRUE(run.out.contains("station 1 read input registers (4) address 30201 quantity 12"));
    EXPECT_TRUE(run.out.contains("serves: a, b"));
    EXPECT_TRUE(run.out.contains("read along: words 104-109"));
    // 8N1 with the 5 ms turnaround estimate: 37 bytes, two silences and one
    // turnaround; on their own 38 bytes, four silences and two turnarounds.
    EXPECT_TRUE(run.out.contains("at 9600 baud: 50.83 ms in 1 request(s); one request per "
                                 "variable: 64.17 ms in 2 request(s)"))
        << run.out.constData();
}

TEST(CliSeparatePlc, AWrittenValueIsThereForTheNextRun)
{
    SeparatePlc plc;
    ASSERT_TRUE(plc.start());
    const QStringList line{QStringLiteral("--port"), plc.hostEnd(),
                           QStringLiteral("--baud"), QStringLiteral("115200"),
                           QStringLiteral("--vars"), Demo};
    const HostRun write = RunOrvexHost(
        line + QStringList{QStringLiteral("--write"), QStringLiteral("setpoint=4321"),
                           QStringLiteral("--write"), QStringLiteral("light=0,1,1,0")});
    ASSERT_RAN(write);
    EXPECT_TRUE(write.out.contains("write setpoint=4321: written (1 exchange)"))
        << write.out.constData();
    EXPECT_TRUE(write.out.contains("write light=0,1,1,0: written (4 exchanges)"))
        << write.out.constData();

    // A new process, a new driver: the values can only come from the PLC.
    const HostRun read =
        RunOrvexHost(line + QStringList{QStringLiteral("--scans"), QStringLiteral("3"),
                                        QStringLiteral("--json")});
    ASSERT_RAN(read);
    const QList<QJsonObject> scans = read.jsonLines();
    ASSERT_EQ(scans.size(), 3) << read.out.constData();
    const QJsonObject last = scans.last();
    EXPECT_EQ(Variable(last, "setpoint")[QLatin1String("value")].toInt(), 4321);
    EXPECT_EQ(Variable(last, "light")[QLatin1String("value")].toArray(), (QJsonArray{0, 1, 1, 0}));
    EXPECT_EQ(Variable(last, "counter")[QLatin1String("value")].toInt(), 0)
        << "no live values in this simulator";
    EXPECT_EQ(StationStats(last, 2)[QLatin1String("give_ups")].toInt(), 0);
}

TEST(CliSeparatePlc, ASilentStationIsGivenUpAndTheScansGoOn)
{
    SeparatePlc plc;
    ASSERT_TRUE(plc.start({QStringLiteral("--stations"), QStringLiteral("1")}));
    const HostRun run = RunOrvexHost(
        {QStringLiteral("--port"), plc.hostEnd(), QStringLiteral("--baud"),
         QStringLiteral("115200"), QStringLiteral("--vars"), Demo, QStringLiteral("--timeout"),
         QStringLiteral("50"), QStringLiteral("--retries"), QStringLiteral("1"),
         QStringLiteral("--scans"), QStringLiteral("2"), QStringLiteral("--json"),
         QStringLiteral("--no-demote")});
    ASSERT_TRUE(run.finished) << run.err.constData();
    EXPECT_EQ(run.exitCode, 1) << "station 2's variables were never read";
    EXPECT_TRUE(run.err.contains("never read: slow_count, temperature")) << run.err.constData();
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_EQ(scans.size(), 2) << run.out.constData();
    const QJsonObject last = scans.last();
    const QJsonObject temperature = Variable(last, "temperature");
    EXPECT_FALSE(temperature[QLatin1String("ok")].toBool());
    EXPECT_TRUE(temperature[QLatin1String("value")].isNull()) << "never read";
    EXPECT_EQ(temperature[QLatin1String("status")].toString(),
              QStringLiteral("timeout; given up: nothing received (41)"));
    EXPECT_EQ(Variable(last, "counter")[QLatin1String("status")].toString(), QStringLiteral("ok"));
    const QJsonObject s2 = StationStats(last, 2);
    EXPECT_GE(s2[QLatin1String("give_ups")].toInt(), 1);
    EXPECT_EQ(s2[QLatin1String("timeouts")].toInt(), 2 * s2[QLatin1String("give_ups")].toInt())
        << "two tries per give-up";
    EXPECT_EQ(s2[QLatin1String("good")].toInt(), 0);
}

TEST(CliSeparatePlc, AnExceptionReplyIsNamedInTheTraceAndCountedByCode)
{
    SeparatePlc plc;
    ASSERT_TRUE(plc.start({QStringLiteral("--stations"), QStringLiteral("1")}));
    // Holding register 10 under the generic map: the simulated PLC keeps its
    // holding registers from 40101, so it answers with exception 2.
    const QString vars =
        WriteFile(plc.file(QStringLiteral("v.json")),
                  R"([{"name": "edge", "table": "holding", "register": 10, "type": "uint32"}])");
    const HostRun run = RunOrvexHost(
        {QStringLiteral("--port"), plc.hostEnd(), QStringLiteral("--baud"),
         QStringLiteral("115200"), QStringLiteral("--vars"), vars, QStringLiteral("--map"),
         QStringLiteral("generic"), QStringLiteral("--timeout"), QStringLiteral("100"),
         QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("--scans"),
         QStringLiteral("1"), QStringLiteral("--json"), QStringLiteral("--trace")});
    ASSERT_TRUE(run.finished) << run.err.constData();
    EXPECT_EQ(run.exitCode, 1) << "the refused variable was never read";
    EXPECT_TRUE(run.err.contains("never read: edge")) << run.err.constData();
    EXPECT_TRUE(run.err.contains("-> 01 03 00 0A 00 02 E4 09")) << run.err.constData();
    EXPECT_TRUE(run.err.contains(
        "<- 01 83 02 C0 F1  station 1 exception 2 illegal data address (function 3)"))
        << run.err.constData();
    // The device's answer, not the driver's view of its length.
    EXPECT_TRUE(
        run.err.contains("driver: exception 2 (illegal data address) from station 1, given up"))
        << run.err.constData();
    EXPECT_FALSE(run.err.contains("wrong reply length")) << run.err.constData();
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_EQ(scans.size(), 1);
    // The statistics count every exception reply the trace shows.
    const int traced = int(run.err.count("exception 2 illegal data address (function 3)"));
    EXPECT_GE(traced, 1);
    const QJsonObject stats = StationStats(scans[0], 1);
    EXPECT_EQ(stats[QLatin1String("exceptions")].toObject()[QLatin1String("2")].toInt(), traced);
    EXPECT_EQ(stats[QLatin1String("wrong_lengths")].toInt(-1), 0)
        << "an exception reply is not also a wrong length";
    EXPECT_EQ(Variable(scans[0], "edge")[QLatin1String("status")].toString(),
              QStringLiteral("exception 2 (illegal data address) from station 1, given up"));
}

TEST(CliOverTcp, RtuFramesReachTheSimulatorThroughADeviceServer)
{
    SeparatePlc plc;
    quint16 port = 0;
    ASSERT_TRUE(plc.startBehindTcp(&port, {QStringLiteral("--live")}));
    const HostRun run =
        RunOrvexHost({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("--vars"), Demo, QStringLiteral("--write"),
                      QStringLiteral("lamp=1"), QStringLiteral("--every"), QStringLiteral("0"),
                      QStringLiteral("--scans"), QStringLiteral("3"), QStringLiteral("--json")});
    ASSERT_RAN(run);
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_EQ(scans.size(), 3) << run.out.constData();
    EXPECT_EQ(Variable(scans.last(), "lamp")[QLatin1String("value")].toInt(), 1);
    for (const char *name : {"counter", "temperature", "toggles"})
        EXPECT_EQ(Variable(scans.last(), name)[QLatin1String("status")].toString(),
                  QStringLiteral("ok"))
            << name;
}

TEST(CliErrors, EachMistakeIsRefusedWithItsReasonAndStatus2)
{
    QTemporaryDir dir;
    const QString badVars = WriteFile(
        dir.filePath(QStringLiteral("bad.json")),
        R"([{"name": "a", "area": 3, "address": "0"}, {"name": "speed", "area": 9, "address": "2"}])");
    const QString missingDevice = dir.filePath(QStringLiteral("no-such-tty"));
    struct Row {
        QStringList arguments;
        QString message;
    };
    const std::array<Row, 6> rows{{
        {{QStringLiteral("--vars"), badVars},
         QStringLiteral(
             "%1: entry 1 (\"speed\"): field \"area\": must be a whole number from 0 to 3")
             .arg(badVars)},
        {{QStringLiteral("--library"), QStringLiteral(ORVEX_EMPTY_LIBRARY_PATH)},
         QStringLiteral("%1 is not a usable driver library: missing entry points: SetComInfo, "
                        "RegistCallBackFuncIntf, "
                        "FlashLocalRegister, QueryFinishFlag, PLCAddressChangeIntef, "
                        "AddListReadVar, ReCreatReadVarList, "
                        "AddListWriteVar, AddListOnceReadVar, ComCommunication, DataCom, "
                        "GetRegisterData, SetRegisterData")
             .arg(QStringLiteral(ORVEX_EMPTY_LIBRARY_PATH))},
        {{QStringLiteral("--library"), dir.filePath(QStringLiteral("liborvex.so"))},
         QStringLiteral("cannot load the driver library %1: ")
             .arg(dir.filePath(QStringLiteral("liborvex.so")))},
        {{QStringLiteral("--write"), QStringLiteral("nothing=1")},
         QStringLiteral("--write nothing=1: no variable named \"nothing\"")},
        {{QStringLiteral("--port"), missingDevice},
         QStringLiteral("--vars FILE is needed with --port or --tcp")},
        {{QStringLiteral("--silence"), QStringLiteral("-2")},
         QStringLiteral("--silence: a whole number from -1 to 60000000 is expected, not \"-2\"")},
    }};
    for (const Row &r : rows) {
        const HostRun run = RunOrvexHost(r.arguments);
        ASSERT_TRUE(run.finished) << r.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, 2) << r.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(QString::fromLocal8Bit(run.err).contains(r.message))
            << "stderr: " << run.err.constData() << "\nexpected: " << r.message.toStdString();
    }
}

// A tool with no driver beside it, in ../lib or in the library path (a copy
// of the tool elsewhere) names every place it looked, the soname last.
TEST(CliErrors, WithNoDriverFoundTheToolNamesWhereItLooked)
{
    QTemporaryDir dir;
    const QString tool = dir.filePath(QStringLiteral("orvex-host"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_HOST_PATH), tool));
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    p.setProcessEnvironment(environment);
    p.start(tool, {QStringLiteral("--vars"), Demo, QStringLiteral("--scans"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    const QString soname = QStringLiteral(ORVEX_DRIVER_SONAME);
    EXPECT_TRUE(
        err.contains(QStringLiteral("cannot load the driver library %1: ").arg(soname)) &&
        err.contains(QStringLiteral("looked for %1, %2, ")
                         .arg(dir.filePath(soname), dir.filePath(QStringLiteral("liborvex.so")))) &&
        err.contains(QStringLiteral("then %1 in the library path").arg(soname)))
        << err.toStdString();
}

// --version names the project version and the Qt of the build (a host
// built against another Qt major cannot use this build); --help lists it, and
// help2man makes the man page from both.
TEST(CliInfo, VersionNamesTheProjectVersionAndTheQtOfTheBuild)
{
    const HostRun version = RunOrvexHost({QStringLiteral("--version")});
    ASSERT_RAN(version);
    const QString firstLine = QString::fromLocal8Bit(version.out).section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(firstLine,
              QStringLiteral("orvex-host %1 (Qt %2)")
                  .arg(QStringLiteral(ORVEX_PROJECT_VERSION), QLatin1String(QT_VERSION_STR)));
    const HostRun help = RunOrvexHost({QStringLiteral("--help")});
    ASSERT_RAN(help);
    EXPECT_TRUE(help.out.contains("--version")) << help.out.constData();
}

// The live table on a terminal: drawn with the cursor hidden, and Ctrl-C
// ends the run cleanly with the cursor shown again.
TEST(CliTerminal, TheTableRunsUntilInterruptedAndRestoresTheCursor)
{
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(ORVEX_HOST_PATH, ORVEX_HOST_PATH, static_cast<char *>(nullptr));
        _exit(127);
    }
    QByteArray screen;
    // Whatever the terminal has for us within ms; whether anything came.
    const auto readSome = [&](int ms) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, ms) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            screen.append(buffer, int(n));
        return n > 0;
    };
    // The table is drawn once it shows the variables and the scan rate.
    QDeadlineTimer drawn(15000);
    while (!(screen.contains("temperature") && screen.contains("scans/s")) && !drawn.hasExpired())
        readSome(10);
    kill(child, SIGINT);
    int status = 0;
    QDeadlineTimer ended(5000);
    while (waitpid(child, &status, WNOHANG) == 0 && !ended.hasExpired())
        readSome(10);
    while (readSome(100)) {
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << "still running after Ctrl-C";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(screen.contains("\x1b[?25l")) << "cursor hidden while the table runs";
    EXPECT_TRUE(screen.contains("temperature")) << screen.constData();
    EXPECT_TRUE(screen.contains("scans/s"));
    EXPECT_GT(screen.lastIndexOf("\x1b[?25h"), screen.lastIndexOf("\x1b[?25l"))
        << "cursor shown at the end";
}

} // namespace

namespace {

// A stop while a large variables file loads ends the tool at once, and not
// with success: nothing was polled. The file takes far longer to load than
// the signal takes to come.
TEST(CliStop, ASignalDuringTheLoadEndsTheToolWithAFailure)
{
    QTemporaryDir dir;
    QByteArray json = "[";
    for (int i = 0; i < 400000; ++i)
        json += (i ? "," : "") + QByteArray(R"({"name":"v)") + QByteArray::number(i) +
                R"(","area":3,"address":")" + QByteArray::number((i % 60000) * 2) + R"("})";
    json += "]";
    const QString vars = WriteFile(dir.filePath(QStringLiteral("big.json")), json);
    QProcess host;
    host.start(QStringLiteral(ORVEX_HOST_PATH),
               {QStringLiteral("--vars"), vars, QStringLiteral("--plain")});
    ASSERT_TRUE(host.waitForStarted());
    // The file stays open while it is parsed: the signal comes during the load.
    ASSERT_TRUE(WaitUntilOpenedBy(host.processId(), vars, 10000));
    host.terminate(); // SIGTERM
    ASSERT_TRUE(host.waitForFinished(10000)) << "the load went on after the signal";
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(host.exitCode(), 0);
    EXPECT_TRUE(host.readAllStandardError().contains("stopped")) << "the tool says why it ended";
    EXPECT_FALSE(host.readAllStandardOutput().contains("scan 1"));
}

} // namespace

namespace {

// --plan alone is a question about the variables: it is answered and the
// tool exits whatever line is named, without opening it.
TEST(CliPlan, PlanAloneExitsOnEveryKindOfLine)
{
    const QStringList lines[] = {
        {},
        {QStringLiteral("--port"), QStringLiteral("/nonexistent/ttyUSB9")},
        {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1")},
    };
    for (const QStringList &line : lines) {
        const HostRun run = RunOrvexHost(
            QStringList{QStringLiteral("--plan"), QStringLiteral("--vars"), Demo} + line);
        ASSERT_TRUE(run.finished) << qPrintable(line.join(QLatin1Char(' ')));
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_TRUE(run.out.contains("request(s) per scan")) << run.out.constData();
        EXPECT_FALSE(run.out.contains("scan 1")) << "no run follows the plan";
    }
}

} // namespace
