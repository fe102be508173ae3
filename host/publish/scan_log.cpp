/*
 * Appends scan records to a CSV or JSON lines file and moves full or mismatched files aside.
 * ScanLog::open settles the format and header, then openFile opens the file and repairs or starts
 * it. Each record goes through writeRecord, which may rotate first, and ends in writeBytes, which
 * flushes. Rotation closes the file, renames it and runs openFile again, so header_ and options_
 * must stay as open() left them for as long as the log is written.
 */
#include "publish/scan_log.h"

#include "publish/csv_format.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>

namespace {

// The longest header line read back from an existing file; a header is the
// variable names, far shorter than this.
constexpr qint64 MaxHeaderBytes = 1024 * 1024;

QString RotatedName(const QString &path, int n)
{
    return path + QLatin1Char('.') + QString::number(n);
}

QString UtcTime(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// The first line of an existing file, with its line end; empty for an
// empty or missing file.
QByteArray FirstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readLine(MaxHeaderBytes);
}

// Needs a reader of its own because the log is open for writing only. A file that cannot be read
// counts as ended, so nothing is added to it.
bool EndsInLineEnd(QFile &file)
{
    if (file.size() == 0)
        return true;
    QFile reader(file.fileName());
    if (!reader.open(QIODevice::ReadOnly) || !reader.seek(file.size() - 1))
        return true;
    return reader.read(1) == "\n";
}

} // namespace

bool RotateLogFiles(const QString &path, int keep, QString *error)
{
    // With no old files to keep, rotating means deleting the log.
    if (keep < 1) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            *error = QStringLiteral("cannot remove the full log file %1").arg(path);
            return false;
        }
        return true;
    }
    // The result is not checked: if the oldest file is still there, the rename onto it fails below
    // and is reported, since QFile::rename does not overwrite.
    QFile::remove(RotatedName(path, keep));
    // Runs from the highest number down so that each target name is already free. With keep 3,
    // FILE.3 goes, FILE.2 becomes FILE.3, FILE.1 becomes FILE.2, and last FILE becomes FILE.1.
    // Gaps in the numbering are skipped.
    for (int n = keep - 1; n >= 1; --n) {
        const QString from = RotatedName(path, n);
        if (QFile::exists(from) && !QFile::rename(from, RotatedName(path, n + 1))) {
            *error = QStringLiteral("cannot rename the log file %1 to %2")
                         .arg(from, RotatedName(path, n + 1));
            return false;
        }
    }
    // The live file moves last, so a failure among the old files leaves it in place.
    if (QFile::exists(path) && !QFile::rename(path, RotatedName(path, 1))) {
        *error =
            QStringLiteral("cannot rename the log file %1 to %2").arg(path, RotatedName(path, 1));
        return false;
    }
    return true;
}

bool ScanLog::open(const ScanLogOptions &options, const QStringList &columns, QString *error)
{
    options_ = options;
    notice_.clear();
    header_.clear();
    const QString suffix = QFileInfo(options.path).suffix().toLower();
    if (suffix == QLatin1String("csv")) {
        format_ = Format::Csv;
        header_ = CsvRecord(QStringList{QStringLiteral("time")} + columns);
    } else if (suffix == QLatin1String("jsonl")) {
        format_ = Format::JsonLines;
    } else {
        *error =
            QStringLiteral("--log wants a file ending in .csv or .jsonl, not %1").arg(options.path);
        return false;
    }
    // Rotation and header checks rename and read the file: a folder or a
    // device in its place is refused before anything is touched.
    const QFileInfo info(options.path);
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("the log file %1 exists and is not a file").arg(options.path);
        return false;
    }
    // An empty or missing file has no header to compare; openFile writes one. JSON lines have none
    // at all.
    if (format_ == Format::Csv && info.size() > 0) {
        const QByteArray existing = FirstLine(options.path);
        // Compared byte for byte with the line end, so a header that was cut short also counts as
        // different.
        if (existing != header_) {
            if (!RotateLogFiles(options.path, options.keep, error))
                return false;
            notice_ =
                QStringLiteral("%1 had other columns; it was moved to %1.1 and a new log started")
                    .arg(options.path);
        }
    }
    return openFile(error);
}

bool ScanLog::openFile(QString *error)
{
    file_.close();
    file_.setFileName(options_.path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open the log file %1 for appending: %2")
                     .arg(options_.path, file_.errorString());
        return false;
    }
    // A line cut short (the tool killed mid-write) is ended, so the next
    // record does not run into it.
    if (!EndsInLineEnd(file_) && !writeBytes(format_ == Format::Csv ? "\r\n" : "\n", error))
        return false;
    if (file_.size() == 0 && !header_.isEmpty())
        return writeBytes(header_, error);
    return true;
}

bool ScanLog::write(const LoggedScan &scan, QString *error)
{
    return writeRecord(line(scan), error);
}

bool ScanLog::writeJsonLine(const QByteArray &line, QString *error)
{
    if (format_ != Format::JsonLines) {
        *error = QStringLiteral("the log is not in JSON lines");
        return false;
    }
    return writeRecord(line, error);
}

bool ScanLog::writeRecord(const QByteArray &bytes, QString *error)
{
    if (!file_.isOpen()) {
        *error = QStringLiteral("the log file is not open");
        return false;
    }
    // A line alone larger than the limit still goes into a file of its own
    // rather than rotating every scan away.
    const bool full = options_.rotateBytes > 0 &&
                      file_.size() + bytes.size() > options_.rotateBytes &&
                      file_.size() > header_.size();
    if (full && !rotate(error))
        return false;
    return writeBytes(bytes, error);
}

bool ScanLog::rotate(QString *error)
{
    // Closed before renaming, as Windows does not rename a file that is held open. If the renaming
    // fails the log stays closed, and writeRecord refuses further records until it is opened
    // again.
    file_.close();
    return RotateLogFiles(options_.path, options_.keep, error) && openFile(error);
}

bool ScanLog::writeBytes(const QByteArray &bytes, QString *error)
{
    // The flush is part of the check, because a full disk may show only when the buffer is written
    // out.
    if (file_.write(bytes) != bytes.size() || !file_.flush()) {
        *error = QStringLiteral("cannot write the log file %1: %2")
                     .arg(options_.path, file_.errorString());
        return false;
    }
    return true;
}

// JSON lines use only the scan's object; CSV uses only its time and values, whose order and number
// must match the columns given to open(), as nothing here compares them. An invalid time leaves
// its cell empty.
QByteArray ScanLog::line(const LoggedScan &scan) const
{
    if (format_ == Format::JsonLines)
        return QJsonDocument(scan.object).toJson(QJsonDocument::Compact) + '\n';
    QStringList fields{UtcTime(scan.time)};
    for (const QJsonValue &v : scan.values)
        fields.append(CsvCell(v));
    return CsvRecord(fields);
}
