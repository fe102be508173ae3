// --log from the real tool: one line per scan in CSV or JSON lines, the same
// values as the --json view shows, appended across runs, rotated before a
// file passes --log-rotate, only scans with news under --log-on-change, and
// the mistakes refused at the start.
#include "publish_support.h"

#include "../host/cli_support.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records of a CSV file, each split into its fields (quotes undone).
QList<QStringList> CsvRecords(const QByteArray &text)
{
    QList<QStringList> records;
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        EXPECT_TRUE(line.endsWith('\r')) << "a CSV record ends in CRLF: " << line.constData();
        QStringList fields{QString()};
        bool quoted = false;
        const QString l = QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
        for (int i = 0; i < l.size(); ++i) {
            const QChar c = l.at(i);
            if (c == QLatin1Char('"') && quoted && i + 1 < l.size() &&
                l.at(i + 1) == QLatin1Char('"'))
                fields.last() += l.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(',') && !quoted)
                fields.append(QString());
            else
                fields.last() += c;
        }
        records.append(fields);
    }
    return records;
}

// A --json value as a CSV cell holds it.
QString Cell(const QJsonValue &v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isNull())
        return QString();
    return QString::number(v.toDouble(), 'g', 17);
}

QStringList Names(const QJsonObject &scan)
{
    QStringList names;
    for (const QJsonValue &v : scan[S("variables")].toArray())
        names.append(v[S("name")].toString());
    return names;
}

// The CSV header of a scan: each name, then its quality beside it.
QStringList CsvHeader(const QJsonObject &scan)
{
    QStringList header{S("time")};
    for (const QString &name : Names(scan))
        header << name << name + S(".quality");
    return header;
}

HostRun Logged(const QString &path, int scans, const QStringList &more = {})
{
    return RunOrvexHost(
        QStringList{S("--scans"), QString::number(scans), S("--json"), S("--log"), path} + more);
}

TEST(HostLog, JsonLinesHoldTheJsonViewsObjectsAndAppendAcrossRuns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(S("scans.jsonl"));
    QByteArray expected;
    for (int run = 0; run < 2; ++run) {
        const HostRun r = Logged(path, 4, {S("--write"), S("setpoint=%1").arg(run + 10)});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        expected += r.out;
    }
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(ReadAll(path).count('\n'), 8);
}

TEST(HostLog, CsvHasOneHeaderAndARecordOfTheValuesPerScan)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(S("scans.csv"));
    QList<QJsonObject> scans;
    for (int run = 0; run < 2; ++run) {
        const HostRun r = Logged(path, 3, {S("--write"), S("light=1,0,1,%1").arg(run)});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        scans += r.jsonLines();
    }
    const QList<QStringList> records = CsvRecords(ReadAll(path));
    ASSERT_EQ(records.size(), 1 + 6);
    EXPECT_EQ(records.first(), CsvHeader(scans.first()));
    QDateTime previous;
    for (int i = 0; i < scans.size(); ++i) {
        const QStringList &record = records[i + 1];
        const QJsonArray variables = scans[i][S("variables")].toArray();
        ASSERT_EQ(record.size(), 1 + 2 * variables.size());
        const QDateTime time = QDateTime::fromString(record.first(), Qt::ISODateWithMs);
        ASSERT_TRUE(time.isValid()) << record.first().toStdString();
        EXPECT_LE(previous, time);
        previous = time;
        for (int k = 0; k < variables.size(); ++k) {
            const QJsonValue v = variables[k][S("value")];
            if (v.isDouble())
                EXPECT_DOUBLE_EQ(record[2 * k + 1].toDouble(), v.toDouble()) << i << " " << k;
            else
                EXPECT_EQ(record[2 * k + 1], Cell(v)) << i << " " << k;
            EXPECT_EQ(record[2 * k + 2], variables[k][S("quality")].toString()) << i << " " << k;
        }
    }
}

TEST(HostLog, RotationKeepsEveryFileUnderTheLimitAndLosesNoScan)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(S("scans.csv"));
    const double limitMb = 0.0008; // about 840 bytes: a few records a file
    const qint64 limit = qint64(limitMb * 1024 * 1024);
    const int scanCount = 20;
    const HostRun r = Logged(path, scanCount, {S("--log-rotate"), QString::number(limitMb)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QJsonObject> scans = r.jsonLines();
    ASSERT_EQ(scans.size(), scanCount);

    // Oldest first: scans.csv.N ... scans.csv.1, scans.csv.
    QStringList files;
    for (int n = 5; n >= 1; --n) {
        if (QFile::exists(path + S(".%1").arg(n)))
            files.append(path + S(".%1").arg(n));
    }
    files.append(path);
    ASSERT_GE(files.size(), 3) << "the limit is meant to rotate several times";
    ASSERT_FALSE(QFile::exists(path + S(".6")));
    QList<QStringList> records;
    for (const QString &f : files) {
        const QByteArray text = ReadAll(f);
        EXPECT_LE(text.size(), limit) << f.toStdString();
        const QList<QStringList> inFile = CsvRecords(text);
        ASSERT_GE(inFile.size(), 2) << f.toStdString();
        EXPECT_EQ(inFile.first().first(), S("time"))
            << "each file starts with the header: " << f.toStdString();
        records += inFile.mid(1);
    }
    // Every scan once, in order, across the files.
    const int counter = int(Names(scans.first()).indexOf(S("counter")));
    ASSERT_EQ(records.size(), scanCount);
    for (int i = 0; i < scanCount; ++i)
        EXPECT_EQ(records[i][1 + 2 * counter].toInt(),
                  scans[i][S("variables")][counter][S("value")].toInt())
            << i;
}

// --log-on-change against the demo line: the counter steps on, under a
// deadband of 5; the setpoint holds still, but must be logged at least
// every 400 ms. A scan is logged exactly when the rules let news out.
TEST(HostLog, OnChangeLogsAScanOnlyWhenThePublishingRulesLetNewsOut)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("vars.json")), R"([
  {"name": "counter",  "station": 1, "area": 3, "address": "0", "type": "uint16", "deadband": 5},
  {"name": "setpoint", "station": 1, "area": 3, "address": "20", "type": "int16",
   "max_interval": 400}
])");
    const QString path = dir.filePath(S("scans.jsonl"));
    const HostRun r =
        Logged(path, 60, {S("--vars"), vars, S("--poll-delay"), S("20"), S("--log-on-change")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QJsonObject> live = r.jsonLines();
    QList<QJsonObject> logged;
    for (const QByteArray &line : ReadAll(path).split('\n')) {
        if (!line.trimmed().isEmpty())
            logged.append(QJsonDocument::fromJson(line).object());
    }
    ASSERT_EQ(live.size(), 60);
    ASSERT_GE(logged.size(), 3);
    ASSERT_LT(logged.size(), live.size()) << "every scan logged: nothing held back";

    // Walk the live scans as the rules do: a scan whose counter is more
    // than 5 from the one let out last, or that comes 400 ms after the
    // setpoint was let out last, is the next line; no other scan is.
    auto counter = [](const QJsonObject &scan) {
        return Variable(scan, "counter")[S("value")].toDouble();
    };
    auto time = [](const QJsonObject &scan) {
        return QDateTime::fromString(scan[S("time")].toString(), Qt::ISODateWithMs);
    };
    int next = 0;
    double lastCounter = 0;
    QDateTime lastSetpoint;
    for (const QJsonObject &scan : live) {
        const bool first = next == 0;
        const bool moved = !first && std::abs(counter(scan) - lastCounter) > 5;
        const qint64 since = first ? 0 : lastSetpoint.msecsTo(time(scan));
        const bool due = !first && since >= 400;
        const bool isLogged = next < logged.size() && logged[next][S("scan")] == scan[S("scan")];
        // A scan right at the interval's edge may fall either side of it.
        const bool edge = !first && std::abs(since - 400) <= 2;
        if (!edge) {
            EXPECT_EQ(isLogged, first || moved || due) << "scan " << scan[S("scan")].toInt();
        }
        if (!isLogged)
            continue;
        EXPECT_EQ(Variable(logged[next], "setpoint")[S("value")],
                  Variable(scan, "setpoint")[S("value")]);
        // A value held back by the deadband is logged as published, not as read.
        if (moved || first) {
            EXPECT_EQ(counter(logged[next]), counter(scan));
            lastCounter = counter(scan);
        } else {
            EXPECT_EQ(counter(logged[next]), lastCounter);
        }
        if (due || first || edge)
            lastSetpoint = time(scan);
        ++next;
    }
    EXPECT_EQ(next, logged.size()) << "a logged line that is no scan of the run";
}

TEST(HostPublishOptions, EachMistakeIsRefusedAtTheStartWithItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(S("folder.csv")));
    const QString secret = S("s3cret-do-not-show");
    struct Row {
        QStringList arguments;
        const char *message;
    };
    const QList<Row> rows{
        {{S("--log"), dir.filePath(S("missing/scans.csv"))}, "cannot open the log file"},
        {{S("--log"), dir.filePath(S("folder.csv"))}, "exists and is not a file"},
        {{S("--log"), dir.filePath(S("scans.txt"))}, ".csv or .jsonl"},
        {{S("--log-rotate"), S("1")}, "--log-rotate needs --log"},
        {{S("--log-on-change")}, "--log-on-change needs --log"},
        {{S("--log"), dir.filePath(S("a.csv")), S("--log-rotate"), S("0")}, "--log-rotate"},
        {{S("--mqtt"), S("http://127.0.0.1")}, "mqtt"},
        {{S("--mqtt"), S("mqtt://u:") + secret + S("@127.0.0.1")},
         "user and password have options of their own"},
        {{S("--mqtt"), S("mqtt://127.0.0.1"), S("--mqtt-qos"), S("2")}, "qos"},
        {{S("--mqtt"), S("mqtt://127.0.0.1"), S("--mqtt-every"), S("often")}, "--mqtt-every"},
        {{S("--mqtt"), S("mqtt://127.0.0.1"), S("--mqtt-prefix"), S("a/#")}, "prefix"},
        {{S("--mqtt"), S("mqtt://127.0.0.1"), S("--mqtt-user"), S("u"), S("--mqtt-password-file"),
          dir.filePath(S("none"))},
         "none"},
        {{S("--line-name"), QString()}, "--line-name"},
    };
    for (const Row &row : rows) {
        const HostRun r = RunOrvexHost(row.arguments + QStringList{S("--scans"), S("1")});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 2) << row.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.toLower().contains(QByteArray(row.message).toLower()))
            << row.arguments.join(QLatin1Char(' ')).toStdString() << ": " << r.err.constData();
        EXPECT_FALSE(r.err.contains(secret.toUtf8())) << r.err.constData();
    }
    EXPECT_FALSE(QDir(dir.filePath(S("missing"))).exists());
}

} // namespace
