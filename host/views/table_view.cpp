// The live table: the screen is cleared and drawn again from the top at each
// refresh, so nothing scrolls. Columns: name, station, area, address, value,
// age of the last good read, status with its reason.
#include "views/output.h"

#include <cstdio>

namespace {

const char *const CursorHome = "\x1b[H";
const char *const ClearToEnd = "\x1b[J";
const char *const ClearLine = "\x1b[K";
const char *const HideCursor = "\x1b[?25l";
const char *const ShowCursor = "\x1b[?25h";
constexpr int KeptEvents = 5;

QString Row(const QStringList &cells, const QList<int> &widths)
{
    QString row;
    for (int i = 0; i < cells.size(); ++i)
        row += i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) + QLatin1Char(' ') : cells[i];
    return row;
}

void Put(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputs(ClearLine, stdout);
    std::fputc('\n', stdout);
}

} // namespace

void TableView::render(const RunView &view)
{
    if (!started_) {
        std::fputs(HideCursor, stdout);
        started_ = true;
    }
    for (const HostRequest *r : view.finished)
        events_.append(RequestLine(view, *r));
    while (events_.size() > KeptEvents)
        events_.removeFirst();

    const QList<int> widths{16, 7, 6, 8, 20, 9, 0};
    std::fputs(CursorHome, stdout);
    Put(Row({QStringLiteral("name"), QStringLiteral("station"), QStringLiteral("area"), QStringLiteral("address"),
             QStringLiteral("value"), QStringLiteral("age"), QStringLiteral("status")},
            widths));
    for (int i = 0; i < view.variables.size(); ++i) {
        const Variable &v = view.variables[i];
        Put(Row({v.name, QString::number(v.station), AreaName(v.area), v.addressText, ValueText(view, i),
                 AgeText(view, i), view.states[i].status},
                widths));
    }
    Put(QString());
    for (const QString &line : StatsLines(view))
        Put(line);
    for (const QString &line : events_)
        Put(line);
    std::fputs(ClearToEnd, stdout);
    std::fflush(stdout);
}

void TableView::restore()
{
    if (!started_)
        return;
    std::fputs(ShowCursor, stdout);
    std::fflush(stdout);
    started_ = false;
}
