// The scan log as a file: CSV quoting, one header across runs, another
// header rotated away, JSON lines, size rotation with a bounded number of
// old files, and clear refusals.
#include "publish/csv_format.h"
#include "publish/log_command_line.h"
#include "publish/scan_log.h"
#include "publish/scan_log_json.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Decodes as UTF-8 whatever the platform's own encoding, so the bytes \xc3\xa9 in a row below
// become one character and must come back as the same two bytes.
QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A file that can't be opened reads the same as an empty one, so a caller that needs the
// difference has to check for it. The file is opened without text mode, which keeps each \r\n
// visible to the comparisons.
QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held. A failed ASSERT here leaves only this helper, not the test that
// called it. The file is closed on return, so a log opened next sees the full content.
void Write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// One-digit fields and 89 ms make missing zero padding show up: the logs must print
// 2026-03-04T05:06:07.089Z. UTC keeps that text the same in every time zone.
const QDateTime ScanTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);

TEST(CsvFormat, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    struct Row {
        const char *text;
        const char *field;
    };
    // A comma, a quote or a line break forces quotes, and an inner quote is doubled; outer spaces
    // and non-ASCII letters do not force them.
    const Row rows[] = {
        {"level", "level"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {" padded ", " padded "},
        {"", ""},
        {"temp\xc3\xa9rature", "temp\xc3\xa9rature"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CsvField(Text(row.text)), QByteArray(row.field)) << row.text;

    struct Cell {
        QJsonValue value;
        const char *text;
    };
    // Cell text comes before quoting: the array keeps its bare comma here, and gets its quotes
    // only when a log writes it. The twelve-digit number would turn into 1.23457e+11 under Qt's
    // default six significant digits.
    const Cell cells[] = {
        {1.5, "1.5"},
        {-3.0, "-3"},
        {true, "true"},
        {QJsonArray{1, 2.25}, "[1,2.25]"},
        {QJsonValue(QJsonValue::Null), ""},
        {123456789012.0, "123456789012"},
    };
    for (const Cell &cell : cells)
        EXPECT_EQ(CsvCell(cell.value), Text(cell.text)) << cell.text;
}

TEST(ScanLogCsv, HeaderOnceAcrossRunsAndQuotedCells)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Text("scans.csv"));
    const QStringList columns{Text("level"), Text("a,b"), Text("say \"hi\"")};
    // Each pass builds and destroys its own log, so the second open meets a file that already has
    // the same header. It must append without a second header and without moving anything, hence
    // the empty notice.
    for (int run = 0; run < 2; ++run) {
        ScanLog log;
        QString error;
        ASSERT_TRUE(log.open({path}, columns, &error)) << error.toStdString();
        EXPECT_TRUE(log.notice().isEmpty());
        ASSERT_TRUE(log.write(
            {ScanTime, {1.5 + run, QJsonArray{1, 2}, QJsonValue(QJsonValue::Null)}, {}}, &error));
    }
    // The null value leaves an empty last cell, so each record ends in a comma before its line
    // end.
    EXPECT_EQ(Read(path), QByteArray("time,level,\"a,b\",\"say \"\"hi\"\"\"\r\n"
                                     "2026-03-04T05:06:07.089Z,1.5,\"[1,2]\",\r\n"
                                     "2026-03-04T05:06:07.089Z,2.5,\"[1,2]\",\r\n"));
}

TEST(ScanLogCsv, OtherColumnsMoveTheOldFileAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Text("scans.csv"));
    // This header lacks the "flow" column asked for below; appending to it would put three cells
    // under two headings.
    const QByteArray old = "time,level\r\n2026-01-01T00:00:00.000Z,1\r\n";
    Write(path, old);
    ScanLog log;
    QString error;
    ASSERT_TRUE(log.open({path}, {Text("level"), Text("flow")}, &error)) << error.toStdString();
    EXPECT_TRUE(log.notice().contains(path + Text(".1")));
    ASSERT_TRUE(log.write({ScanTime, {2.0, 3.0}, {}}, &error));
    EXPECT_EQ(Read(path + Text(".1")), old);
    EXPECT_EQ(Read(path), QByteArray("time,level,flow\r\n2026-03-04T05:06:07.089Z,2,3\r\n"));
}

TEST(ScanLogCsv, ALineCutShortIsEndedBeforeTheNext)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Text("scans.csv"));
    // The header matches, so the file is continued, but its last record stops inside the time.
    // Without a line end added first, the new record would run on as "01.02026-03-04".
    Write(path, "time,level\r\n2026-01-01T00:00:00.000Z,1\r\n2026-01-01T00:00:01.0");
    ScanLog log;
    QString error;
    ASSERT_TRUE(log.open({path}, {Text("level")}, &error));
    ASSERT_TRUE(log.write({ScanTime, {2.0}, {}}, &error));
    EXPECT_TRUE(Read(path).endsWith("2026-01-01T00:00:01.0\r\n2026-03-04T05:06:07.089Z,2\r\n"));
}

TEST(ScanLogJsonLines, OneObjectPerLineAppended)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Text("scans.jsonl"));
    QList<QJsonObject> written;
    for (int run = 0; run < 2; ++run) {
        ScanLog log;
        QString error;
        ASSERT_TRUE(log.open({path}, {Text("ignored")}, &error));
        EXPECT_EQ(log.format(), ScanLog::Format::JsonLines);
        for (int scan = 0; scan < 3; ++scan) {
            // The line break inside the name must be written escaped; a raw one would cut the
            // object in two and upset the line count below.
            QJsonObject o{
                {Text("scan"), run * 3 + scan},
                {Text("variables"), QJsonArray{QJsonObject{{Text("name"), Text("a\nb")}}}}};
            written.append(o);
            ASSERT_TRUE(log.write({ScanTime, {}, o}, &error));
        }
    }
    const QList<QByteArray> lines = Read(path).split('\n');
    ASSERT_EQ(lines.size(), written.size() + 1); // the last line end leaves an empty tail
    EXPECT_TRUE(lines.last().isEmpty());
    for (int i = 0; i < written.size(); ++i)
        EXPECT_EQ(QJsonDocument::fromJson(lines[i]).object(), written[i]) << i;
}

// Every kept file is under the limit and starts with the header; the old
// files beyond `keep` are gone; and the records kept are the newest ones,
// without a gap, oldest in the highest number.
TEST(ScanLogRotation, BoundedFilesEachWithAHeaderNoRecordLost)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Text("scans.csv"));
    // The header takes 8 bytes and a record with a two-digit number 29, so a file holds at most
    // ten: 8 + 10 * 29 = 298. Four files keep at most 40 of the 100 records, which forces old ones
    // out.
    const qint64 limit = 300;
    const int keep = 3;
    ScanLog log;
    QString error;
    ASSERT_TRUE(log.open({path, limit, keep}, {Text("n")}, &error));
    const int scans = 100;
    for (int n = 0; n < scans; ++n)
        ASSERT_TRUE(log.write({ScanTime, {double(n)}, {}}, &error)) << error.toStdString();
    log.close();

    QList<int> kept;
    // Goes from the highest number down to the live file, so the records are gathered in the order
    // they were written.
    for (int k = keep; k >= 0; --k) {
        const QString file = k == 0 ? path : path + Text(".") + QString::number(k);
        const QByteArray content = Read(file);
        ASSERT_FALSE(content.isEmpty()) << file.toStdString();
        EXPECT_LE(content.size(), limit) << file.toStdString();
        // Splitting at \n leaves the \r on each line: the header is compared with it, and trimming
        // takes it off the numbers.
        QList<QByteArray> lines = content.split('\n');
        EXPECT_EQ(lines.takeFirst(), QByteArray("time,n\r"));
        for (const QByteArray &line : lines) {
            if (!line.isEmpty())
                kept.append(line.mid(line.indexOf(',') + 1).trimmed().toInt());
        }
    }
    EXPECT_FALSE(QFile::exists(path + Text(".") + QString::number(keep + 1)));
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept.last(), scans - 1);
    // Steps of exactly one rule out a record lost or written twice where one file ends and the
    // next begins.
    for (int i = 1; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], kept[i - 1] + 1);
}

// The same scan, as the tool's --json line has it, makes both formats.
TEST(ScanLogFromJson, TheJsonLineOfAScanGivesColumnsAndCells)
{
    const QByteArray line =
        R"({"scan":3,"elapsed_s":0.4,"variables":[)"
        R"({"name":"level","station":1,"value":12.5,"ok":true,"quality":"good"},)"
        R"({"name":"pair, left","station":1,"value":[1,2],"ok":false,"quality":"stale"},)"
        R"({"name":"never","station":2,"value":null,"ok":false,"quality":"bad"}],)"
        R"("requests":[],"stats":{}})";
    const QJsonObject scanLine = QJsonDocument::fromJson(line).object();
    QTemporaryDir dir;
    ScanLog csv;
    ScanLog jsonl;
    QString error;
    ASSERT_TRUE(csv.open({dir.filePath(Text("s.csv"))}, ScanLogColumns(scanLine), &error));
    ASSERT_TRUE(jsonl.open({dir.filePath(Text("s.jsonl"))}, ScanLogColumns(scanLine), &error));
    // The JSON line carries no time of day, so the caller supplies it. Cells must follow the order
    // of ScanLogColumns: a value, then its quality, for each variable.
    const LoggedScan scan = LoggedScanFromJson(scanLine, ScanTime);
    ASSERT_TRUE(csv.write(scan, &error));
    ASSERT_TRUE(jsonl.write(scan, &error));
    // A variable with a null value still fills both its columns: an empty cell, then "bad".
    EXPECT_EQ(Read(dir.filePath(Text("s.csv"))),
              QByteArray("time,level,level.quality,\"pair, left\",\"pair, left.quality\",never,"
                         "never.quality\r\n"
                         "2026-03-04T05:06:07.089Z,12.5,good,\"[1,2]\",stale,,bad\r\n"));
    EXPECT_EQ(QJsonDocument::fromJson(Read(dir.filePath(Text("s.jsonl")))).object(), scanLine);
}

TEST(ScanLogErrors, UnwritablePathsAndUnknownFormatsAreRefusedClearly)
{
    QTemporaryDir dir;
    const QString paths[] = {
        dir.filePath(Text("missing-folder/scans.csv")), dir.filePath(Text("scans.txt")),
        dir.path() + Text("/.csv"), // not a log at all: a hidden file with no name
    };
    // With a folder at the third path, no file can be opened there for writing either.
    QDir(dir.path()).mkdir(Text(".csv"));
    for (const QString &path : paths) {
        ScanLog log;
        QString error;
        EXPECT_FALSE(log.open({path}, {Text("level")}, &error)) << path.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        // After a refused open the log must turn writes down as well.
        EXPECT_FALSE(log.write({ScanTime, {1.0}, {}}, &error));
    }
}

TEST(LogCommandLine, FileAndRotationSize)
{
    struct Row {
        QStringList arguments;
        bool ok;
        qint64 rotateBytes;
    };
    // The size is given in units of 1024 * 1024 bytes and may be a fraction: 1.5 gives 1572864.
    // Leaving the option out yields 0, yet an explicit 0 is refused, as is a size without a log
    // file.
    const Row rows[] = {
        {{Text("--log"), Text("a.csv")}, true, 0},
        {{Text("--log"), Text("a.csv"), Text("--log-rotate"), Text("1.5")}, true, 3 * 512 * 1024},
        {{Text("--log"), Text("a.csv"), Text("--log-rotate"), Text("0")}, false, 0},
        {{Text("--log"), Text("a.csv"), Text("--log-rotate"), Text("-1")}, false, 0},
        {{Text("--log"), Text("a.csv"), Text("--log-rotate"), Text("ten")}, false, 0},
        {{Text("--log-rotate"), Text("1")}, false, 0},
    };
    for (const Row &row : rows) {
        QCommandLineParser parser;
        AddLogOptions(parser);
        // The first argument stands for the program name, which the parser skips. These lines all
        // parse; the refusals must come from ReadLogOptions.
        ASSERT_TRUE(parser.parse(QStringList{Text("tool")} + row.arguments));
        ScanLogOptions o;
        bool wanted = false;
        QString error;
        EXPECT_EQ(ReadLogOptions(parser, &o, &wanted, &error), row.ok)
            << row.arguments.join(Text(" ")).toStdString();
        if (row.ok)
            EXPECT_EQ(o.rotateBytes, row.rotateBytes);
        else
            EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
