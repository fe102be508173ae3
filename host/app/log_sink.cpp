#include "app/log_sink.h"

#include "model/snapshot.h"
#include "model/snapshot_text.h"
#include "publish/scan_log_json.h"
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
    // JSON lines name each value in its object: no heading to keep (a
    // column a variable, megabytes for a large plant).
    if (log_.format() != ScanLog::Format::Csv)
        columns_.clear();
    return true;
}

QString LogPlace(const orvex::DevicePlace &p)
{
    return p.known() ? QStringLiteral("%1 %2, %3").arg(p.table).arg(p.number).arg(p.ref)
                     : QString();
}

namespace {

bool SamePlace(const orvex::DevicePlace &a, const orvex::DevicePlace &b)
{
    return a.table == b.table && a.number == b.number && a.ref == b.ref;
}

} // namespace

// Whether the variables are the ones whose columns were followed last:
// most snapshots are of the same list, and making its columns again for a
// large plant would cost more than the line itself.
bool LogSink::sameVariables(const orvex::Snapshot &s) const
{
    if (followed_.size() != s.variables.size())
        return false;
    for (int i = 0; i < followed_.size(); ++i) {
        const orvex::VariableSnapshot &v = s.variables[i];
        if (followed_[i].name != v.name || !SamePlace(followed_[i].device, v.device))
            return false;
    }
    return true;
}

void LogSink::followColumns(const orvex::Snapshot &s)
{
    if (log_.format() != ScanLog::Format::Csv || sameVariables(s))
        return;
    followed_.clear();
    followed_.reserve(s.variables.size());
    for (const orvex::VariableSnapshot &v : s.variables)
        followed_.append(Followed{v.name, v.device});
    QStringList names;
    QStringList places;
    for (const orvex::VariableSnapshot &v : s.variables) {
        names.append(v.name);
        places.append(LogPlace(v.device));
    }
    const QStringList columns = ScanLogColumns(names, places);
    if (columns == columns_)
        return;
    columns_ = columns;
    QString error;
    if (!open(options_, columns, &error))
        Say(stderr, error);
}

bool LogSink::news(const orvex::Snapshot &published, const QVector<bool> &due) const
{
    if (!unlogged_.isEmpty() || due.contains(true) || logged_.size() != published.variables.size())
        return true;
    for (int i = 0; i < logged_.size(); ++i) {
        const orvex::VariableSnapshot &v = published.variables[i];
        const Logged &l = logged_[i];
        if (l.name != v.name || l.valueText != v.valueText || l.quality != v.quality)
            return true;
    }
    return false;
}

void LogSink::remember(const orvex::Snapshot &s)
{
    logged_.clear();
    for (const orvex::VariableSnapshot &v : s.variables)
        logged_.append(Logged{v.name, v.valueText, v.quality});
}

// A refresh is logged: it comes when no scan could end for a while, and the
// qualities it carries are what tells a reader of the log, second by second,
// that the values stopped being live. The last snapshot of a run after its
// last scan holds nothing new: a line would repeat the one before.
void LogSink::onSnapshot(const orvex::Snapshot &live)
{
    const bool refresh = live.trigger == orvex::Snapshot::Trigger::Refresh;
    if (!refresh && live.scans <= loggedScans_)
        return;
    loggedScans_ = live.scans;
    followColumns(live);
    orvex::Snapshot s = live;
    if (options_.onChange) {
        QVector<bool> due;
        s = filter_.filtered(live, &due);
        if (!news(s, due))
            return;
        remember(s);
    }
    // The JSON line is the --json view's text, written once for both (the
    // same snapshot's); CSV takes each value and its quality alone.
    QString error;
    bool written = false;
    if (log_.format() == ScanLog::Format::JsonLines) {
        written = log_.writeJsonLine(SnapshotTextOf(s).line(unlogged_), &error);
    } else {
        LoggedScan scan;
        scan.time = QDateTime::fromMSecsSinceEpoch(s.wallClockMs).toUTC();
        scan.values.reserve(2 * s.variables.size());
        for (const orvex::VariableSnapshot &v : s.variables) {
            scan.values.append(VariableValueJson(v));
            scan.values.append(QualityName(v.quality));
        }
        written = log_.write(scan, &error);
    }
    unlogged_.clear();
    // Said once per spell of failures (a full disk), not once per scan.
    if (!written && !failing_)
        Say(stderr, QStringLiteral("--log: %1").arg(error));
    failing_ = !written;
}
