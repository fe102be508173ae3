// Text pieces shared by the plain lines and the live table.
#ifndef ORVEX_HOST_VIEWS_VIEW_TEXT_H
#define ORVEX_HOST_VIEWS_VIEW_TEXT_H

#include <orvex/line_types.h>

#include <QtCore/QStringList>

// Age of the last good read, "-" when never read.
QString AgeText(const orvex::Snapshot &snapshot, const orvex::VariableSnapshot &variable);
QString RequestLine(const orvex::RequestOutcome &outcome);
// The statistics: one line for the scans, one per station.
QStringList StatsLines(const orvex::Snapshot &snapshot);
// One line per scan, with the variables as name=value.
// One line per station that is offline: since when, the next probe, why.
QStringList OfflineLines(const orvex::Snapshot &snapshot);
QString PlainScanLine(const orvex::Snapshot &snapshot);
// Text and a newline to the stream, flushed.
void Say(FILE *to, const QString &text);

// The service manager's log priorities (sd-daemon's <N> prefixes).
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };
// On when standard error is the journal: every line said on standard error
// then starts with its priority, Info unless said otherwise (Notice for a
// "note:").
void SetJournalPriorities(bool on);
// The text on standard error at the priority.
void SayAt(LogPriority priority, const QString &text);

#endif // ORVEX_HOST_VIEWS_VIEW_TEXT_H
