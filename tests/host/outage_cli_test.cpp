// A device lost mid-run (the pymodbus plant killed while the tool polls it
// over Modbus TCP): every output keeps going through the outage, at least
// once a second, and says in every line that no value is live and that every
// station is offline; the log says the same in its quality columns.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>

#include <functional>
#include <utility>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

const char Variables[] = R"([
  {"name": "u1", "station": 1, "area": 3, "address": "0", "count": 2},
  {"name": "u2", "station": 2, "area": 3, "address": "4"}
])";

// The outage must be told at least this often; a second is promised, the
// rest is room for a loaded machine.
constexpr qint64 LongestSilenceMs = 3000;
constexpr int WaitMs = 20000;

// orvex-host running, its standard output read line by line as it comes.
class LiveHost {
public:
    bool start(const QStringList &arguments)
    {
        process_.start(S(ORVEX_HOST_PATH), arguments);
        return process_.waitForStarted(5000);
    }
    // Waits until done(lines so far) holds; false when the time is up first.
    bool waitUntil(const std::function<bool(const QList<QByteArray> &)> &done)
    {
        QDeadlineTimer deadline(WaitMs);
        while (!done(lines_)) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
            take();
        }
        return true;
    }
    // SIGTERM, as a service manager stops it; the rest of its output read.
    int stop()
    {
        process_.terminate();
        process_.waitForFinished(WaitMs);
        take();
        return process_.exitCode();
    }
    const QList<QByteArray> &lines() const { return lines_; }
    QByteArray errors()
    {
        errors_ += process_.readAllStandardError();
        return errors_;
    }

private:
    void take()
    {
        pending_ += process_.readAllStandardOutput();
        for (int end = int(pending_.indexOf('\n')); end >= 0; end = int(pending_.indexOf('\n'))) {
            lines_.append(pending_.left(end));
            pending_.remove(0, end + 1);
        }
    }
    QProcess process_;
    QByteArray pending_;
    QList<QByteArray> lines_;
    QByteArray errors_;
};

// GET path from the web view at port: the JSON body, empty on any failure.
QJsonObject Get(quint16 port, const char *path)
{
    QTcpSocket socket;
    socket.connectToHost(S("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                 QByteArray::number(port) + "\r\nConnection: close\r\n\r\n");
    // Read until the body is whole, as its Content-Length says.
    QByteArray answer;
    const QRegularExpression length(S("content-length: *(\\d+)"),
                                    QRegularExpression::CaseInsensitiveOption);
    for (;;) {
        const int body = int(answer.indexOf("\r\n\r\n"));
        if (body >= 0) {
            const QRegularExpressionMatch m = length.match(QString::fromLatin1(answer.left(body)));
            if (m.hasMatch() && answer.size() - body - 4 >= m.captured(1).toInt())
                return QJsonDocument::fromJson(answer.mid(body + 4)).object();
        }
        if (!socket.waitForReadyRead(5000))
            return body < 0 ? QJsonObject()
                            : QJsonDocument::fromJson(answer.mid(body + 4)).object();
        answer += socket.readAll();
    }
}

int CountFrom(const QList<QByteArray> &lines, int from, const char *marker)
{
    int n = 0;
    for (int i = from; i < lines.size(); ++i)
        n += lines[i].contains(marker) ? 1 : 0;
    return n;
}

QList<QByteArray> CsvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    return lines;
}

// What every view shows when the line is lost: run against the plant, kill
// the plant after a few scans, wait for three refreshes, stop with SIGTERM.
struct OutageRun {
    QList<QByteArray> lines;
    int killedAt = 0; // lines seen before the kill
    QList<QByteArray> csv;
};

void RunThroughAnOutage(const QStringList &view, const char *refreshMarker, OutageRun *out)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("vars.json")), Variables);
    const QString csv = dir.filePath(S("scans.csv"));
    PymodbusPlant plant;
    ASSERT_TRUE(plant.start());
    LiveHost host;
    // Polled flat out (--every 0), as before scan classes: the outage is what is watched.
    ASSERT_TRUE(host.start(QStringList{S("--modbus-tcp"), plant.address(), S("--vars"), vars,
                                       S("--every"), S("0"), S("--timeout"), S("300"),
                                       S("--poll-delay"), S("100"), S("--log"), csv} +
                           view));
    ASSERT_TRUE(host.waitUntil([](const QList<QByteArray> &l) { return l.size() >= 3; }))
        << host.errors().constData();
    out->killedAt = int(host.lines().size());
    plant.stop();
    const int killedAt = out->killedAt;
    ASSERT_TRUE(host.waitUntil([&](const QList<QByteArray> &l) {
        return CountFrom(l, killedAt, refreshMarker) >= 3;
    })) << "the output went silent during the outage\n"
        << host.errors().constData();
    EXPECT_EQ(host.stop(), 0);
    out->lines = host.lines();
    out->csv = CsvLines(csv);
}

TEST(Outage, JsonLinesKeepComingWithEveryValueStaleAndEveryStationOffline)
{
    OutageRun run;
    ASSERT_NO_FATAL_FAILURE(RunThroughAnOutage({S("--json")}, "\"trigger\":\"refresh\"", &run));
    qint64 previousMs = 0;
    int refreshes = 0;
    for (int i = 0; i < run.lines.size(); ++i) {
        const QJsonObject scan = QJsonDocument::fromJson(run.lines[i]).object();
        const qint64 ms = QDateTime::fromString(scan[S("time")].toString(), Qt::ISODateWithMs)
                              .toMSecsSinceEpoch();
        if (previousMs > 0) {
            EXPECT_LE(ms - previousMs, LongestSilenceMs) << "line " << i;
        }
        previousMs = ms;
        if (scan[S("trigger")].toString() != S("refresh"))
            continue;
        ++refreshes;
        EXPECT_EQ(scan[S("line")][S("state")].toString(), S("down")) << run.lines[i].constData();
        EXPECT_TRUE(scan[S("line")][S("reason")].toString().contains(S("connect")))
            << run.lines[i].constData();
        for (const QJsonValue &v : scan[S("variables")].toArray()) {
            EXPECT_EQ(v[S("quality")].toString(), S("stale")) << run.lines[i].constData();
            EXPECT_FALSE(v[S("reason")].toString().isEmpty());
        }
        const QJsonArray stations = scan[S("stats")][S("stations")].toArray();
        ASSERT_EQ(stations.size(), 2);
        for (const QJsonValue &s : stations)
            EXPECT_EQ(s[S("state")].toString(), S("offline")) << run.lines[i].constData();
    }
    EXPECT_GE(refreshes, 3);

    // The log has a record for each of them, the qualities beside the values.
    ASSERT_FALSE(run.csv.isEmpty());
    EXPECT_EQ(run.csv.first(), QByteArray("time,u1,u1.quality,u2,u2.quality"));
    int good = 0;
    int stale = 0;
    for (const QByteArray &record : run.csv.mid(1)) {
        good += record.endsWith(",good,202,good") ? 1 : 0;
        stale += record.endsWith(",stale,202,stale") ? 1 : 0;
    }
    EXPECT_GE(good, 3) << "the scans before the outage";
    EXPECT_GE(stale, 3) << "the refreshes during it";
    EXPECT_EQ(good + stale, run.csv.size() - 1);
}

TEST(Outage, PlainLinesKeepComingAndSayWhyNothingIsLive)
{
    OutageRun run;
    ASSERT_NO_FATAL_FAILURE(RunThroughAnOutage({S("--plain")}, "(no scan ended)", &run));
    int refreshes = 0;
    for (const QByteArray &line : run.lines) {
        if (!line.contains("(no scan ended)"))
            continue;
        ++refreshes;
        EXPECT_TRUE(line.contains("u1=100,101[stale: station offline]")) << line.constData();
        EXPECT_TRUE(line.contains("u2=202[stale: station offline]")) << line.constData();
        EXPECT_TRUE(line.contains("station1=offline station2=offline line=down["))
            << line.constData();
    }
    EXPECT_GE(refreshes, 3);
}

// The web view's snapshot goes on through the outage too: the line down,
// every value stale, and a newer snapshot at least every few seconds.
TEST(Outage, TheWebViewKeepsTellingTheLineIsDown)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("vars.json")), Variables);
    PymodbusPlant plant;
    ASSERT_TRUE(plant.start());
    LiveHost host;
    ASSERT_TRUE(host.start({S("--modbus-tcp"), plant.address(), S("--vars"), vars, S("--every"),
                            S("0"), S("--timeout"), S("300"), S("--poll-delay"), S("100"),
                            S("--plain"), S("--http"), S("0")}));
    const QRegularExpression url(S("web view: http://127\\.0\\.0\\.1:(\\d+)/"));
    quint16 port = 0;
    const bool serving = host.waitUntil([&](const QList<QByteArray> &l) {
        const QRegularExpressionMatch m = url.match(QString::fromUtf8(host.errors()));
        port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return port > 0 && l.size() >= 3;
    });
    if (!serving && host.errors().contains("built without its web view"))
        GTEST_SKIP() << "this build has no web view";
    ASSERT_TRUE(serving) << host.errors().constData();
    plant.stop();
    QStringList times;
    QJsonObject down;
    ASSERT_TRUE(host.waitUntil([&](const QList<QByteArray> &) {
        const QJsonObject snap = Get(port, "/api/snapshot");
        if (snap[S("line")][S("state")].toString() != S("down"))
            return false;
        down = snap;
        const QString time = snap[S("time")].toString();
        if (!times.contains(time))
            times.append(time);
        return times.size() >= 3;
    })) << "the web view's snapshot stood still during the outage\n"
        << host.errors().constData();
    for (const QJsonValue &v : down[S("variables")].toArray())
        EXPECT_EQ(v[S("quality")].toString(), S("stale"));
    for (const QJsonValue &st : std::as_const(down)[S("stats")][S("stations")].toArray())
        EXPECT_EQ(st[S("state")].toString(), S("offline"));
    EXPECT_EQ(host.stop(), 0);
}

} // namespace
