// The live table: drawn again at each refresh over the lines it drew the
// time before, so nothing scrolls and what was on the screen above it stays.
// Columns: name, station, area, address, value, age of the last good read,
// status with its reason.
//
// It fits the terminal: every line is cut to the width (a line that wrapped
// would throw the count of lines to go back over off, and the table would
// repeat itself down the screen), and the whole stays a line short of the
// height. A variable list taller than the room left is shown a page at a
// time, the pages turning every few seconds, with a line saying which are
// shown and how many are hidden. After a resize the screen is cleared and
// the table drawn afresh.
#include "views/views.h"

#include "model/variables_file.h"
#include "views/terminal_size.h"
#include "views/view_text.h"

#include <cstdio>
#include <unistd.h>

namespace {

const char *const ClearToEnd = "\x1b[J";
const char *const ClearLine = "\x1b[K";
const char *const HideCursor = "\x1b[?25l";
const char *const ShowCursor = "\x1b[?25h";
// A stale value is the last good one, no longer refreshed: shown dimmed.
const char *const Dim = "\x1b[2m";
const char *const Normal = "\x1b[0m";
const char *const ClearScreen = "\x1b[2J\x1b[H";
constexpr int KeptEvents = 5;
constexpr qint64 PageMs = 5000;   // how long each page of a long list stays
constexpr int ShortestScreen = 3; // header, one variable, the hidden-count line

QString Row(const QStringList &cells, const QList<int> &widths)
{
    QString row;
    for (int i = 0; i < cells.size(); ++i)
        row +=
            i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) + QLatin1Char(' ') : cells[i];
    return row;
}

struct ScreenLine {
    QString text;
    bool dim = false;
};

// Cut to the width, one column short: a line that fills the last column
// leaves some terminals waiting to wrap, and the next line would start one
// down.
void Put(const ScreenLine &line, int columns, int *drawn)
{
    const QString text = line.text.left(qMax(1, columns - 1));
    if (line.dim)
        std::fputs(Dim, stdout);
    std::fputs(text.toLocal8Bit().constData(), stdout);
    if (line.dim)
        std::fputs(Normal, stdout);
    std::fputs(ClearLine, stdout);
    std::fputc('\n', stdout);
    ++*drawn;
}

// The variables that fit in room lines: all of them, or the page due at
// wallMs with a line saying which are shown.
QList<ScreenLine> Page(const QList<ScreenLine> &variables, int room, qint64 wallMs)
{
    if (variables.size() <= room)
        return variables;
    const int perPage = qMax(1, room - 1);
    const int pages = int((variables.size() + perPage - 1) / perPage);
    const int page = int((wallMs / PageMs) % pages);
    QList<ScreenLine> shown = variables.mid(page * perPage, perPage);
    const int first = page * perPage + 1;
    const int last = first + int(shown.size()) - 1;
    shown.append(ScreenLine{QStringLiteral("variables %1-%2 of %3 shown, %4 hidden (page %5 of %6)")
                                .arg(first)
                                .arg(last)
                                .arg(variables.size())
                                .arg(variables.size() - shown.size())
                                .arg(page + 1)
                                .arg(pages),
                            false});
    return shown;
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
        WatchTerminalResizes();
        started_ = true;
    }
    const TerminalSize size = TerminalSizeOf(fileno(stdout));
    const bool resized = TerminalWasResized() || size.columns != columns_ || size.rows != rows_;
    columns_ = size.columns;
    rows_ = size.rows;
    // A resize leaves what was drawn rewrapped by the terminal: the count of
    // lines to go back over means nothing any more.
    if (drawnLines_ > 0)
        std::fputs(resized ? ClearScreen
                           : QStringLiteral("\x1b[%1A\r").arg(drawnLines_).toLatin1().constData(),
                   stdout);

    const QList<int> widths{16, 7, 8, 11, 14, 9, 0};
    const ScreenLine header{
        Row({QStringLiteral("name"), QStringLiteral("station"), QStringLiteral("area"),
             QStringLiteral("address"), QStringLiteral("value"), QStringLiteral("age"),
             QStringLiteral("status")},
            widths),
        false};
    QList<ScreenLine> variables;
    for (const orvex::VariableSnapshot &v : s.variables) {
        variables.append(ScreenLine{
            Row({v.name, QString::number(v.station),
                 v.device.known() ? v.device.table : AreaName(v.area),
                 v.device.known() ? QStringLiteral("%1 (%2)").arg(v.device.number).arg(v.device.ref)
                                  : v.address,
                 v.everRead && !v.unit.isEmpty() ? v.valueText + QLatin1Char(' ') + v.unit
                                                 : v.valueText,
                 AgeText(s, v), v.quality == orvex::Quality::Good ? v.status : v.reason},
                widths),
            v.quality == orvex::Quality::Stale});
    }
    QList<ScreenLine> tail{ScreenLine{}};
    for (const QString &line : StatsLines(s) + OfflineLines(s) + events_)
        tail.append(ScreenLine{line, false});

    // A line short of the height, so that the last newline never scrolls.
    const int limit = qMax(ShortestScreen, rows_ - 1);
    if (1 + variables.size() + tail.size() > limit) {
        // The list first: the statistics give way when even a page of it
        // would not fit beside them.
        const int keepTail = qMax(0, qMin(int(tail.size()), limit - ShortestScreen));
        tail = tail.mid(0, keepTail);
        variables = Page(variables, limit - 1 - int(tail.size()), s.wallClockMs);
    }
    int drawn = 0;
    Put(header, columns_, &drawn);
    for (const ScreenLine &line : variables + tail)
        Put(line, columns_, &drawn);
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
