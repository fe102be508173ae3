// The three ways a run shows itself: a live table on a terminal, plain lines
// per scan otherwise, and one JSON object per scan for scripts.
#ifndef ORVEX_HOST_OUTPUT_H
#define ORVEX_HOST_OUTPUT_H

#include "loop/host_requests.h"
#include "loop/stats.h"
#include "loop/variable_state.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

struct RunView {
    const QList<Variable> &variables;
    const QList<VariableState> &states;
    const Stats &stats;
    qint64 scans = 0;
    double elapsedSeconds = 0;
    qint64 nowUs = 0;
    QList<const HostRequest *> finished; // requests that ended since the last view
};

// Common pieces of the views.
double ScansPerSecond(const RunView &view);
// The value(s) of variable i as text, or "-" when it was never read.
QString ValueText(const RunView &view, int i);
// Age of the last good read, "-" when never read.
QString AgeText(const RunView &view, int i);
QString RequestLine(const RunView &view, const HostRequest &request);

// One line of JSON (newline included).
QByteArray JsonScanLine(const RunView &view);
QJsonObject JsonStats(const RunView &view);
QJsonObject JsonRequest(const RunView &view, const HostRequest &request);

// Plain text: one line per scan, with the variables as name=value.
QString PlainScanLine(const RunView &view);
// Plain text: the statistics, one line per station.
QStringList StatsLines(const RunView &view);

// The live table, redrawn in place with ANSI escapes. The cursor is hidden
// while it runs and shown again by restore().
class TableView {
public:
    void render(const RunView &view);
    void restore();

private:
    bool started_ = false;
    QStringList events_; // the latest request outcomes, kept on screen
};

#endif // ORVEX_HOST_OUTPUT_H
