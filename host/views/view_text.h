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

#endif // ORVEX_HOST_VIEWS_VIEW_TEXT_H
