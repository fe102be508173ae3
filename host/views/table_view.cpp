// The live table: drawn again at each refresh over the lines it drew the
// time before, so nothing scrolls and what was on the screen above it stays.
// Columns: name, station, area, address, value, age of the last good read,
// status with its reason.
#include "views/views.h"

#include "model/variables_file.h"
#include "views/view_text.h"

#include <cstdio>

namespace {

const char *const ClearToEnd = "\x1b[J";
const char *const ClearLine = "\x1b[K";
const char *const HideCursor = "\x1b[?25l";
const char *const ShowCursor = "\x1b[?25h";
// A stale value is the last good one, no longer refreshed: shown dimmed.
const char *const Dim = "\x1b[2m";
const char *const Normal = "\x1b[0m";
constexpr int KeptEvents = 5;

QString Row(const QStringList &cells, const QList<int> &widths)
{
    QString row;
    for (int i = 0; i < cells.size(); ++i)
        row +=
            i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) + QLatin1Char(' ') : cells[i];
    return row;
}

void Put(const QString &line, int *drawn)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputs(ClearLine, stdout);
    std::fputc('\n', stdout);
    ++*drawn;
}

} // namespace

void TableView::onRequestFinished(const orvex::RequestOutcome &o)
{
    events_.append(RequestLine(o));
    while (events_.size() > KeptEvents)
        events_.removeFirst();
}

void TableView::onSnapshot(const orvex::Snapshot &s)
{
    if (!started_) {
        std::fputs(HideCursor, stdout);
        started_ = true;
    }
    // Back to the first line of the table drawn before.
    if (drawnLines_ > 0)
        std::fprintf(stdout, "\x1b[%dA\r", drawnLines_);
    int drawn = 0;
    const QList<int> widths{16, 7, 6, 8, 20, 9, 0};
    Put(Row({QStringLiteral("name"), QStringLiteral("station"), QStringLiteral("area"),
             QStringLiteral("address"), QStringLiteral("value"), QStringLiteral("age"),
             QStringLiteral("status")},
            widths),
        &drawn);
    for (const orvex::VariableSnapshot &v : s.variables) {
        const QString row =
            Row({v.name, QString::number(v.station), AreaName(v.area), v.address,
                 v.everRead && !v.unit.isEmpty() ? v.valueText + QLatin1Char(' ') + v.unit
                                                 : v.valueText,
                 AgeText(s, v), v.quality == orvex::Quality::Good ? v.status : v.reason},
                widths);
        Put(v.quality == orvex::Quality::Stale ? QLatin1String(Dim) + row + QLatin1String(Normal)
                                               : row,
            &drawn);
    }
    Put(QString(), &drawn);
    for (const QString &line : StatsLines(s))
        Put(line, &drawn);
    for (const QString &line : OfflineLines(s))
        Put(line, &drawn);
    for (const QString &line : events_)
        Put(line, &drawn);
    std::fputs(ClearToEnd, stdout);
    std::fflush(stdout);
    drawnLines_ = drawn;
    if (s.trigger == orvex::Snapshot::Trigger::Final)
        restore();
}

void TableView::restore()
{
    if (!started_)
        return;
    std::fputs(ShowCursor, stdout);
    std::fflush(stdout);
    started_ = false;
}
