#include "app/log_sink.h"

#include "model/snapshot.h"
#include "model/snapshot_text.h"
#include "views/view_text.h"

bool LogSink::open(const ScanLogOptions &options, const QStringList &columns, QString *error)
{
    options_ = options;
    columns_ = columns;
    if (!log_.open(options, columns, error)) {
        if (!error->startsWith(QLatin1String("--log")))
            error->prepend(QStringLiteral("--log: "));
        return false;
    }
    if (!log_.notice().isEmpty())
        Say(stderr, QStringLiteral("note: %1").arg(log_.notice()));
    return true;
}

void LogSink::followColumns(const orvex::Snapshot &s)
{
    QStringList columns;
    columns.reserve(s.variables.size());
    for (const orvex::VariableSnapshot &v : s.variables)
        columns.append(v.name);
    if (columns == columns_)
        return;
    columns_ = columns;
    QString error;
    if (!open(options_, columns, &error))
        Say(stderr, error);
}

// A refresh without a scan, and the last snapshot of a run after its last
// scan, hold no scan of their own: a line each would repeat the one before.
void LogSink::onSnapshot(const orvex::Snapshot &s)
{
    if (s.scans <= loggedScans_)
        return;
    loggedScans_ = s.scans;
    followColumns(s);
    // The JSON line is the --json view's text, written once for both; CSV
    // takes the values alone.
    QString error;
    bool written = false;
    if (log_.format() == ScanLog::Format::JsonLines) {
        written = log_.writeJsonLine(SnapshotTextOf(s).line(unlogged_), &error);
    } else {
        LoggedScan scan;
        scan.time = QDateTime::fromMSecsSinceEpoch(s.wallClockMs).toUTC();
        scan.values.reserve(s.variables.size());
        for (const orvex::VariableSnapshot &v : s.variables)
            scan.values.append(VariableValueJson(v));
        written = log_.write(scan, &error);
    }
    unlogged_.clear();
    // Said once per spell of failures (a full disk), not once per scan.
    if (!written && !failing_)
        Say(stderr, QStringLiteral("--log: %1").arg(error));
    failing_ = !written;
}
