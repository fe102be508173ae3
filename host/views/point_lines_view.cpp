/*
 * Prints the points as text lines at the end of a scan; PointLines() builds the lines and touches
 * no output.
 */
#include "views/point_lines_view.h"

#include "model/snapshot.h"
#include "views/view_text.h"

#include <cstdio>

QStringList PointLines(const orvex::Snapshot &s)
{
    QStringList lines;
    for (const orvex::VariableSnapshot &v : s.variables) {
        QString line = QStringLiteral("[%1]: %2").arg(v.name, v.valueText);
        // The unit waits for the first read, before which there is no reading to put it after.
        if (!v.unit.isEmpty() && v.everRead)
            line += QLatin1Char(' ') + v.unit;
        if (v.quality != orvex::Quality::Good)
            line += QStringLiteral(" (%1: %2)").arg(QualityName(v.quality), v.reason);
        lines.append(line);
    }
    return lines;
}

void PointLinesView::onSnapshot(const orvex::Snapshot &s)
{
    // Snapshots with another trigger print nothing.
    if (s.trigger != orvex::Snapshot::Trigger::ScanEnd)
        return;
    for (const QString &line : PointLines(s))
        Say(stdout, line);
    std::fflush(stdout);
}
