/*
 * Builds the text that views show from snapshots and request outcomes, and writes finished lines
 * to a stream. The builders keep no state: they read what they are given and return strings. On
 * the way out, Say hands text for standard error to SayAt, and both end in Put. The one shared
 * state is the journal flag, read anew at each SayAt, so it has to be set before the first line
 * that needs a prefix.
 */
#include "views/view_text.h"

#include "modbus/frame_meaning.h"
#include "model/snapshot.h"

#include <atomic>
#include <cstdio>

QString AgeText(const orvex::Snapshot &s, const orvex::VariableSnapshot &v)
{
    return v.everRead ? QStringLiteral("%1 ms").arg(AgeMs(s, v)) : QStringLiteral("-");
}

QString RequestLine(const orvex::RequestOutcome &r)
{
    // The arg overload with several strings fills all places in one pass, so a "%1" inside a value
    // is left as it stands. Chained calls would replace it.
    if (r.kind == orvex::RequestKind::Write)
        return QStringLiteral("write %1=%2: %3").arg(r.variable, r.valueText, r.text);
    return QStringLiteral("read-once %1: %2").arg(r.variable, r.text);
}

namespace {

QString ExceptionsText(const orvex::StationHealth &h)
{
    QString text;
    for (auto it = h.exceptions.constBegin(); it != h.exceptions.constEnd(); ++it)
        text += QStringLiteral(" %1:%2").arg(ExceptionName(it.key())).arg(it.value());
    // Each entry was added with a space before it; trimming drops the first one. Two entries give
    // " (A:2 B:1)" and none gives nothing, so the caller's format puts no space before %7.
    return text.isEmpty() ? QString() : QStringLiteral(" (") + text.trimmed() + QLatin1Char(')');
}

} // namespace

QStringList StatsLines(const orvex::Snapshot &s)
{
    QStringList lines;
    lines.append(QStringLiteral("%1 scans, %2 scans/s, %3 stale bytes dropped")
                     .arg(s.scans)
                     .arg(s.scansPerSecond, 0, 'f', 1)
                     .arg(s.staleBytes));
    for (const orvex::StationHealth &h : s.stations) {
        lines.append(
            QStringLiteral(
                "station %1: %2 exchanges, %3 timeouts, %4 CRC failures, %5 wrong lengths, "
                "%6 exceptions%7, %8 give-ups, response mean %9 ms max %10 ms")
                .arg(h.station)
                .arg(h.exchanges)
                .arg(h.timeouts)
                .arg(h.crcFailures)
                .arg(h.wrongLengths)
                .arg(h.exceptionTotal)
                .arg(ExceptionsText(h))
                .arg(h.giveUps)
                .arg(h.responseMeanMs, 0, 'f', 2)
                .arg(h.responseMaxMs, 0, 'f', 2));
    }
    return lines;
}

QStringList OfflineLines(const orvex::Snapshot &s)
{
    QStringList lines;
    for (const orvex::StationHealth &h : s.stations) {
        if (h.state != orvex::StationState::Offline)
            continue;
        QString line = QStringLiteral("station %1 offline since %2")
                           .arg(h.station)
                           .arg(IsoTime(h.offlineSinceWallMs));
        // A probe time of 0 or less leaves the countdown out. It is measured against the
        // snapshot's own clock, not the present time: 2500 ms ahead reads "2.5 s", and a probe
        // already overdue reads "0.0 s" rather than a negative number.
        if (h.nextProbeWallMs > 0)
            line += QStringLiteral(", next probe in %1 s")
                        .arg(double(qMax<qint64>(0, h.nextProbeWallMs - s.wallClockMs)) / 1000.0, 0,
                             'f', 1);
        if (!h.reason.isEmpty())
            line += QStringLiteral(": ") + h.reason;
        lines.append(line);
    }
    return lines;
}

QString PlainScanLine(const orvex::Snapshot &s)
{
    QString line = QStringLiteral("scan %1 t=%2s").arg(s.scans).arg(s.elapsedSeconds, 0, 'f', 3);
    if (s.trigger == orvex::Snapshot::Trigger::Refresh)
        line += QStringLiteral(" (no scan ended)");
    for (const orvex::VariableSnapshot &v : s.variables) {
        // Under a device map the device's own name follows: u1@holding:5(40006).
        const QString place = v.device.known() ? QStringLiteral("@%1:%2(%3)")
                                                     .arg(v.device.table)
                                                     .arg(v.device.number)
                                                     .arg(v.device.ref)
                                               : QString();
        // The value is printed whatever its quality; one that is not Good is followed by its
        // quality and reason in brackets, so a script must not take the number alone as current.
        line += QStringLiteral(" %1%2=%3").arg(v.name, place, v.valueText);
        if (v.quality != orvex::Quality::Good)
            line += QStringLiteral("[%1: %2]").arg(QualityName(v.quality), v.reason);
    }
    for (const orvex::StationHealth &h : s.stations) {
        if (h.state == orvex::StationState::Offline)
            line += QStringLiteral(" station%1=offline").arg(h.station);
    }
    if (s.lineDown)
        line += QStringLiteral(" line=down[%1]").arg(s.lineReason);
    return line;
}

namespace {

std::atomic<bool> g_journalPriorities{false};

// Each line of the text with the prefix: the journal takes every line as an
// entry of its own.
QByteArray Prefixed(const QByteArray &prefix, const QString &text)
{
    QByteArray out;
    // With the prefix "<6>", a text of two lines "a" and "b" becomes "<6>a" and "<6>b". A text
    // that already ends in a newline gives one more entry, holding the prefix alone.
    for (const QByteArray &line : text.toLocal8Bit().split('\n'))
        out += prefix + line + '\n';
    return out;
}

void Put(FILE *to, const QByteArray &bytes)
{
    std::fputs(bytes.constData(), to);
    // Flushed each time, so that a line reaches a pipe or file at once instead of waiting in the
    // buffer.
    std::fflush(to);
}

} // namespace

void SetJournalPriorities(bool on)
{
    g_journalPriorities = on;
}

void SayAt(LogPriority priority, const QString &text)
{
    if (!g_journalPriorities.load()) {
        Put(stderr, text.toLocal8Bit() + '\n');
        return;
    }
    Put(stderr, Prefixed('<' + QByteArray::number(int(priority)) + '>', text));
}

void Say(FILE *to, const QString &text)
{
    // Standard error goes through SayAt so that the journal prefix can be added; other streams get
    // the text without one.
    if (to == stderr) {
        SayAt(text.startsWith(QLatin1String("note:")) ? LogPriority::Notice : LogPriority::Info,
              text);
        return;
    }
    Put(to, text.toLocal8Bit() + '\n');
}
