// One line per scan to a file, appending.
//
//   FILE.csv    a header row "time,<name>,<name>,..." then one record per
//               scan: the scan's UTC time (ISO 8601) and each value.
//   FILE.jsonl  one JSON object per line, the scan's --json object.
//
// An existing CSV file with the same header is appended to without a second
// header. One with a different header (the variables changed) is not mixed
// with the new columns: it is rotated away like a full file (FILE -> FILE.1,
// and so on) and the new file starts with the new header; notice() says so.
// With a size limit, a file that would pass it is rotated the same way;
// `keep` old files are kept. Each line is flushed as it is written, so a
// reader (or a crash) sees whole lines.
#ifndef ORVEX_PUBLISH_SCAN_LOG_H
#define ORVEX_PUBLISH_SCAN_LOG_H

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QStringList>

namespace scanlog {
constexpr int DefaultKeep = 5;
constexpr qint64 BytesPerMegabyte = 1024 * 1024;
} // namespace scanlog

struct ScanLogOptions {
    QString path;
    qint64 rotateBytes = 0; // 0: never rotate
    int keep = scanlog::DefaultKeep;
    // A line only for a scan in which some variable's value or quality, as
    // the publishing rules let it out, changed (or its maximum interval
    // passed), or a request finished; otherwise one for every scan.
    bool onChange = false;
};

// One scan as the log takes it: values in the order of the columns given
// to open() for CSV, the --json object for JSON lines.
struct LoggedScan {
    QDateTime time;
    QList<QJsonValue> values;
    QJsonObject object;
};

class ScanLog {
public:
    enum class Format { Csv, JsonLines };

    // The format comes from the file name; columns are the variable names.
    bool open(const ScanLogOptions &options, const QStringList &columns, QString *error);
    bool write(const LoggedScan &scan, QString *error);
    void close() { file_.close(); }

    Format format() const { return format_; }
    // What open() did beyond opening: a rotated file with another header.
    QString notice() const { return notice_; }

private:
    bool openFile(QString *error);
    bool rotate(QString *error);
    bool writeBytes(const QByteArray &bytes, QString *error);
    QByteArray line(const LoggedScan &scan) const;

    ScanLogOptions options_;
    Format format_ = Format::JsonLines;
    QByteArray header_; // empty for JSON lines
    QFile file_;
    QString notice_;
};

// FILE.keep goes, FILE.n becomes FILE.n+1, FILE becomes FILE.1.
bool RotateLogFiles(const QString &path, int keep, QString *error);

#endif // ORVEX_PUBLISH_SCAN_LOG_H
