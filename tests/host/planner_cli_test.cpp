// The read planner through orvex-host, as a user runs it: against a libmodbus
// server on a socat pty pair whose input registers have holes and which
// answers exception 2 (illegal data address) to any read touching one, as
// many devices do; and --plan, --plan --json and the variables file's gap
// rules without a line.
#include "cli_support.h"
#include "modbus/modbus_codes.h"

#include <gtest/gtest.h>

#include "sim/sparse_server.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <utility>
#include <vector>

namespace {

constexpr int Station = 1;
// The driver reads word i with function 4 at this base + i.
constexpr int NativeInputBase = int(NativeBase::WordRead);
constexpr int Words = 100;
constexpr int PeerStartMs = 5000;

int ValueOf(int word)
{
    return orvexsim::SparseServer::ValueOf(word);
}

// The sparse station on one end of a socat pty pair; the tool opens the other.
class SparseDevice {
public:
    explicit SparseDevice(std::vector<std::pair<int, int>> mapped)
        : server_(Station, NativeInputBase, Words, std::move(mapped))
    {
    }

    bool start()
    {
        const QString a = dir_.filePath(QStringLiteral("ttyA"));
        return dir_.isValid() &&
               socat_.start(QStringLiteral("socat"),
                            {QStringLiteral("pty,raw,echo=0,link=") + a,
                             QStringLiteral("pty,raw,echo=0,link=") + hostEnd()}) &&
               WaitForPath(a, PeerStartMs) && WaitForPath(hostEnd(), PeerStartMs) &&
               server_.start(a.toStdString());
    }

    QString hostEnd() const { return dir_.filePath(QStringLiteral("ttyB")); }
    int refusals() const { return server_.refusals(); }

private:
    QTemporaryDir dir_;
    Peer socat_;
    orvexsim::SparseServer server_; // declared last: it stops before socat and its ptys go
};

// Words 10-11, 18-19, 40, 49 and 60 (address text: twice the word index),
// mapped in 10-19, 40-49 and 60. At 115 200 baud with the 5 ms turnaround
// estimate the least-time plan reads words 10-60 as one request.
const char SparseVariables[] = R"([
    {"name": "a", "area": 3, "address": "20", "count": 2},
    {"name": "b", "area": 3, "address": "36", "count": 2},
    {"name": "c", "area": 3, "address": "80"},
    {"name": "d", "area": 3, "address": "98"},
    {"name": "e", "area": 3, "address": "120"}])";

const std::vector<std::pair<int, int>> Holes = {{10, 20}, {40, 50}, {60, 61}};
const QList<QJsonValue> Expected = {QJsonArray{ValueOf(10), ValueOf(11)},
                                    QJsonArray{ValueOf(18), ValueOf(19)}, ValueOf(40), ValueOf(49),
                                    ValueOf(60)};

QStringList LineArguments(const SparseDevice &device, const QString &vars, const QStringList &more)
{
    return QStringList{
               QStringLiteral("--port"),    device.hostEnd(),         QStringLiteral("--baud"),
               QStringLiteral("115200"),    QStringLiteral("--vars"), vars,
               QStringLiteral("--timeout"), QStringLiteral("200"),    QStringLiteral("--json")} +
           more;
}

QList<QJsonObject> Scans(const HostRun &run)
{
    QList<QJsonObject> scans;
    for (const QJsonObject &o : run.jsonLines()) {
        if (o.contains(QLatin1String("scan")))
            scans.append(o);
    }
    return scans;
}

TEST(PlannerCli, MergedReadRefusedOnceThenEverythingIsRead)
{
    SparseDevice device(Holes);
    ASSERT_TRUE(device.start());
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("v.json")), SparseVariables);
    const HostRun run =
        RunOrvexHost(LineArguments(device, vars, {QStringLiteral("--scans"), QStringLiteral("4")}));
    ASSERT_RAN(run);
    EXPECT_EQ(run.err.count("refused as one read; reading them apart"), 1) << run.err.constData();
    EXPECT_TRUE(run.err.contains("station 1: words 10")) << run.err.constData();
    const QList<QJsonObject> scans = Scans(run);
    ASSERT_GE(scans.size(), 4) << run.out.constData();
    // The scan that saw the refusal says so; no other does.
    int notices = 0;
    for (const QJsonObject &o : scans)
        notices += int(o.value(QLatin1String("notices")).toArray().size());
    EXPECT_EQ(notices, 1) << run.out.constData();
    EXPECT_TRUE(scans.first()
                    .value(QLatin1String("notices"))
                    .toArray()
                    .first()
                    .toString()
                    .contains(QLatin1String("refused as one read")));
    // The first scan's one read was refused: nothing of it came.
    for (const QJsonValue &v : scans.first().value(QLatin1String("variables")).toArray()) {
        EXPECT_FALSE(v.toObject().value(QLatin1String("ok")).toBool());
        EXPECT_TRUE(v.toObject()
                        .value(QLatin1String("status"))
                        .toString()
                        .contains(QLatin1String("illegal data address")));
    }
    // Every later scan reads every variable, with the device's values.
    for (int s = 1; s < scans.size(); ++s) {
        const QJsonArray variables = scans[s].value(QLatin1String("variables")).toArray();
        ASSERT_EQ(variables.size(), Expected.size());
        for (int i = 0; i < variables.size(); ++i) {
            const QJsonObject v = variables[i].toObject();
            EXPECT_TRUE(v.value(QLatin1String("ok")).toBool())
                << "scan " << s << ": " << qPrintable(v.value(QLatin1String("status")).toString());
            EXPECT_EQ(v.value(QLatin1String("value")), Expected[i])
                << "scan " << s << " variable " << i;
        }
    }
    // The refused block was tried once (an exception is an answer: no
    // retries) and given up; nothing after.
    EXPECT_EQ(device.refusals(), 1);
}

TEST(PlannerCli, DriverMergeIsRefusedEveryScan)
{
    SparseDevice device(Holes);
    ASSERT_TRUE(device.start());
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("v.json")), SparseVariables);
    const HostRun run =
        RunOrvexHost(LineArguments(device, vars,
                                   {QStringLiteral("--planner"), QStringLiteral("driver"),
                                    QStringLiteral("--scans"), QStringLiteral("4")}));
    ASSERT_ENDED(run, 1);
    EXPECT_TRUE(run.err.contains("never read: a, b, c, d, e")) << run.err.constData();
    EXPECT_FALSE(run.err.contains("refused as one read")) << run.err.constData();
    const QList<QJsonObject> scans = Scans(run);
    ASSERT_FALSE(scans.isEmpty());
    // The driver's merge reads the holes along every scan, and is refused every scan.
    for (const QJsonValue &v : scans.last().value(QLatin1String("variables")).toArray())
        EXPECT_FALSE(v.toObject().value(QLatin1String("ok")).toBool());
    EXPECT_GE(device.refusals(), 4); // four scans of one read, each refused once, never retried
}

// A variable in a hole of its own is refused alone: marked bad and read
// alone every tenth scan, while the others are read every scan.
TEST(PlannerCli, VariableRefusedAloneIsBadAndReadEveryTenthScan)
{
    SparseDevice device({{10, 20}});
    ASSERT_TRUE(device.start());
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("v.json")), R"([
        {"name": "a", "area": 3, "address": "20", "count": 2},
        {"name": "gone", "area": 3, "address": "200"}])");
    const HostRun run =
        RunOrvexHost(LineArguments(device, vars,
                                   {QStringLiteral("--scans"), QStringLiteral("21"),
                                    QStringLiteral("--retries"), QStringLiteral("0")}));
    ASSERT_ENDED(run, 1);
    EXPECT_TRUE(run.err.contains("never read: gone")) << run.err.constData();
    const QList<QJsonObject> scans = Scans(run);
    ASSERT_GE(scans.size(), 21);
    const QJsonArray last = scans.last().value(QLatin1String("variables")).toArray();
    EXPECT_TRUE(last[0].toObject().value(QLatin1String("ok")).toBool());
    EXPECT_FALSE(last[1].toObject().value(QLatin1String("ok")).toBool());
    EXPECT_TRUE(last[1]
                    .toObject()
                    .value(QLatin1String("status"))
                    .toString()
                    .contains(QLatin1String("illegal data address")));
    EXPECT_EQ(run.err.count("gone (words 100): illegal data address; read alone every 10th scan"),
              1)
        << run.err.constData();
    // Refused when first read (words 10-100 bridged, then alone), then once
    // every tenth scan: scans 11 and 21 at most.
    EXPECT_GE(device.refusals(), 3);
    EXPECT_LE(device.refusals(), 5);
}

// A station slower than estimated: once its turnaround is measured, two
// requests around a gap cost more than reading the gap along, and the plan
// is made again at a scan boundary.
TEST(PlannerCli, AMeasuredTurnaroundMakesThePlanAgain)
{
    SeparatePlc plc;
    ASSERT_TRUE(
        plc.start({QStringLiteral("--stations"), QStringLiteral("1"), QStringLiteral("--baud"),
                   QStringLiteral("19200"), QStringLiteral("--turnaround"), QStringLiteral("30")}));
    // Words 0 and 20: the 19 words between take 21.8 ms at 19 200 baud, a
    // request of its own 10.9 ms plus the turnaround.
    const QString vars = WriteFile(plc.file(QStringLiteral("v.json")), R"([
        {"name": "first", "area": 3, "address": "0"},
        {"name": "far", "area": 3, "address": "40"}])");
    const HostRun run = RunOrvexHost(
        {QStringLiteral("--port"), plc.hostEnd(), QStringLiteral("--baud"), QStringLiteral("19200"),
         QStringLiteral("--vars"), vars, QStringLiteral("--turnaround-estimate"),
         QStringLiteral("0"), QStringLiteral("--scans"), QStringLiteral("6"),
         QStringLiteral("--plain"), QStringLiteral("--trace")});
    ASSERT_RAN(run);
    // Read apart while the turnaround is thought to be nothing...
    const int apartFirst = int(run.err.indexOf("-> 01 04 75 95 00 01 "));
    const int apartFar = int(run.err.indexOf("-> 01 04 75 A9 00 01 "));
    // ...then as one read of words 0-20 once the 30 ms are measured.
    const int merged = int(run.err.indexOf("-> 01 04 75 95 00 15 "));
    EXPECT_GE(apartFirst, 0) << run.err.constData();
    EXPECT_GE(apartFar, 0);
    EXPECT_GT(merged, apartFar) << run.err.constData();
    EXPECT_EQ(run.err.indexOf("-> 01 04 75 A9 00 01 ", merged), -1)
        << "apart no more after the re-plan";
}

QJsonObject PlanJson(const QStringList &arguments)
{
    const HostRun run =
        RunOrvexHost(QStringList{QStringLiteral("--plan"), QStringLiteral("--json")} + arguments);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    return QJsonDocument::fromJson(run.out.trimmed()).object();
}

TEST(PlannerCli, PlanJsonIsTheChosenPlanAndFollowsTheGapRules)
{
    QTemporaryDir dir;
    const QString sparse = WriteFile(dir.filePath(QStringLiteral("v.json")), SparseVariables);
    const QString Fast = QStringLiteral("--baud");
    const QString FastBaud = QStringLiteral("115200");
    const auto withRules = [&](const char *name, const QByteArray &stations) {
        return WriteFile(dir.filePath(QLatin1String(name)),
                         "{\"variables\": " + QByteArray(SparseVariables) +
                             ", \"stations\": " + stations + "}");
    };
    const struct {
        const char *what;
        QStringList arguments;
        const char *planner;
        int requests;
    } cases[] = {
        {"at 115 200 baud every hole is cheaper than a request",
         {QStringLiteral("--vars"), sparse, Fast, FastBaud},
         "wire",
         1},
        {"at 9600 baud the 20-word hole is not", {QStringLiteral("--vars"), sparse}, "wire", 2},
        {"without turnaround only the short holes are",
         {QStringLiteral("--vars"), sparse, QStringLiteral("--turnaround-estimate"),
          QStringLiteral("0")},
         "wire",
         3},
        {"the driver merges within the block limit",
         {QStringLiteral("--vars"), sparse, QStringLiteral("--planner"), QStringLiteral("driver"),
          Fast, FastBaud},
         "driver",
         1},
        {"no gaps",
         {QStringLiteral("--vars"), withRules("n.json", R"({"1": {"no_gaps": true}})"), Fast,
          FastBaud},
         "wire",
         5},
        {"gaps of up to 10 words",
         {QStringLiteral("--vars"), withRules("g.json", R"({"1": {"max_gap": 10}})"), Fast,
          FastBaud},
         "wire",
         2},
        {"gaps of up to 5 words",
         {QStringLiteral("--vars"), withRules("f.json", R"({"1": {"max_gap": 5}})"), Fast,
          FastBaud},
         "wire",
         5},
        {"rules of another station change nothing",
         {QStringLiteral("--vars"), withRules("o.json", R"({"2": {"no_gaps": true}})"), Fast,
          FastBaud},
         "wire",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject plan = PlanJson(c.arguments);
        EXPECT_EQ(plan.value(QLatin1String("planner")).toString(), QLatin1String(c.planner));
        const QJsonArray requests = plan.value(QLatin1String("requests")).toArray();
        EXPECT_EQ(requests.size(), c.requests) << QJsonDocument(plan).toJson().constData();
        QStringList names;
        for (const QJsonValue &r : requests) {
            EXPECT_EQ(r.toObject().value(QLatin1String("station")).toInt(), Station);
            for (const QJsonValue &n : r.toObject().value(QLatin1String("variables")).toArray())
                names.append(n.toString());
        }
        names.sort();
        EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                      QStringLiteral("d"), QStringLiteral("e")}));
        EXPECT_GT(plan.value(QLatin1String("wire_time_us")).toDouble(), 0);
    }
}

TEST(PlannerCli, PlanTextShowsBothPlansSideBySide)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("v.json")), SparseVariables);
    const HostRun run =
        RunOrvexHost({QStringLiteral("--plan"), QStringLiteral("--vars"), vars,
                      QStringLiteral("--turnaround-estimate"), QStringLiteral("0")});
    ASSERT_RAN(run);
    const QString out = QString::fromUtf8(run.out);
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("^\\s+driver\\s+wire$"),
                                                QRegularExpression::MultilineOption)))
        << run.out.constData();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("^requests\\s+1\\s+3$"),
                                                QRegularExpression::MultilineOption)))
        << run.out.constData();
    EXPECT_TRUE(out.contains(
        QRegularExpression(QStringLiteral("^wire time at 9600 baud\\s+[0-9.]+ ms\\s+[0-9.]+ ms$"),
                           QRegularExpression::MultilineOption)));
    EXPECT_TRUE(out.contains(QStringLiteral("station 1 words from 60, 1 words: e")))
        << run.out.constData();
}

// --plan prices the driver's requests twice (in its list and beside the
// wire plan): both figures come from one model of the line, whatever its
// character frame and the turnaround estimate.
TEST(PlannerCli, PlanTextGivesTheDriversRequestsOneWireTime)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(QStringLiteral("v.json")), SparseVariables);
    const QRegularExpression listed(
        QStringLiteral("^wire time of one scan at 9600 baud: ([0-9.]+) ms"),
        QRegularExpression::MultilineOption);
    const QRegularExpression compared(QStringLiteral("^wire time at 9600 baud\\s+([0-9.]+) ms"),
                                      QRegularExpression::MultilineOption);
    const QStringList lines[] = {{},
                                 {QStringLiteral("--parity"), QStringLiteral("E")},
                                 {QStringLiteral("--turnaround-estimate"), QStringLiteral("0")}};
    QStringList figures;
    for (const QStringList &line : lines) {
        const HostRun run = RunOrvexHost(
            QStringList{QStringLiteral("--plan"), QStringLiteral("--vars"), vars} + line);
        ASSERT_RAN(run);
        const QString out = QString::fromUtf8(run.out);
        const QRegularExpressionMatch a = listed.match(out);
        const QRegularExpressionMatch b = compared.match(out);
        ASSERT_TRUE(a.hasMatch() && b.hasMatch()) << run.out.constData();
        EXPECT_EQ(a.captured(1), b.captured(1)) << line.join(QLatin1Char(' ')).toStdString();
        figures.append(a.captured(1));
    }
    // The parity bit and the turnaround each change the figure.
    EXPECT_NE(figures[0], figures[1]);
    EXPECT_NE(figures[0], figures[2]);
}

TEST(PlannerCli, BadPlannerOptionsAndRulesAreRefused)
{
    QTemporaryDir dir;
    const QString base =
        QStringLiteral("{\"variables\": [{\"name\": \"a\", \"area\": 3, \"address\": \"2\"}], ");
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{QStringLiteral("--planner"), QStringLiteral("greedy")},
         "--planner: wire or driver expected"},
        {{QStringLiteral("--turnaround-estimate"), QStringLiteral("-1")},
         "--turnaround-estimate: a whole number"},
        {{QStringLiteral("--vars"),
          WriteFile(dir.filePath(QStringLiteral("1.json")),
                    (base + QStringLiteral("\"stations\": {\"1\": {\"max_gap\": -2}}}")).toUtf8())},
         "field \"max_gap\": a whole number"},
        {{QStringLiteral("--vars"),
          WriteFile(dir.filePath(QStringLiteral("2.json")),
                    (base + QStringLiteral("\"stations\": {\"1\": {\"no_gaps\": 1}}}")).toUtf8())},
         "field \"no_gaps\": true or false"},
        {{QStringLiteral("--vars"),
          WriteFile(dir.filePath(QStringLiteral("3.json")),
                    (base + QStringLiteral("\"stations\": {\"300\": {}}}")).toUtf8())},
         "stations: \"300\": a station from 1 to 247"},
        {{QStringLiteral("--vars"),
          WriteFile(dir.filePath(QStringLiteral("4.json")),
                    (base + QStringLiteral("\"stations\": {\"1\": {\"max_gaps\": 2}}}")).toUtf8())},
         "field \"max_gaps\": unknown field"},
        {{QStringLiteral("--vars"),
          WriteFile(dir.filePath(QStringLiteral("5.json")),
                    (base + QStringLiteral("\"station\": {}}")).toUtf8())},
         "field \"station\": unknown field"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const HostRun run = RunOrvexHost(QStringList{QStringLiteral("--plan")} + c.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
    }
}

} // namespace
