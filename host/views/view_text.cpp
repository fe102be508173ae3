// Text pieces shared by the plain lines and the live table.
#include "views/output.h"

#include "modbus/frame_meaning.h"

namespace {
constexpr int ExceptionCodes = 256;
} // namespace

double ScansPerSecond(const RunView &view)
{
    return view.elapsedSeconds > 0 ? double(view.scans) / view.elapsedSeconds : 0.0;
}

QString ValueText(const RunView &view, int i)
{
    const Variable &v = view.variables[i];
    const VariableState &s = view.states[i];
    if (!s.everRead)
        return QStringLiteral("-");
    QStringList values;
    for (int k = 0; k < v.count; ++k)
        values.append(FormatValue(v.type, v.order, s.bytes, k));
    return values.join(QLatin1Char(','));
}

QString AgeText(const RunView &view, int i)
{
    const VariableState &s = view.states[i];
    if (!s.everRead)
        return QStringLiteral("-");
    return QStringLiteral("%1 ms").arg((view.nowUs - s.lastGoodUs) / MicrosecondsPerMs);
}

QString RequestLine(const RunView &view, const HostRequest &r)
{
    const QString name = view.variables[r.variable].name;
    if (r.kind == RequestKind::Write)
        return QStringLiteral("write %1=%2: %3").arg(name, r.valueText, r.outcome);
    return QStringLiteral("read-once %1: %2").arg(name, r.outcome);
}

QStringList StatsLines(const RunView &view)
{
    QStringList lines;
    lines.append(QStringLiteral("%1 scans, %2 scans/s, %3 stale bytes dropped")
                     .arg(view.scans)
                     .arg(ScansPerSecond(view), 0, 'f', 1)
                     .arg(view.stats.staleBytes()));
    for (const StationStats &s : view.stats.stations()) {
        QString exceptions;
        for (int code = 0; code < ExceptionCodes; ++code) {
            if (s.exceptions[size_t(code)] > 0)
                exceptions += QStringLiteral(" %1:%2").arg(ExceptionName(code)).arg(s.exceptions[size_t(code)]);
        }
        lines.append(QStringLiteral("station %1: %2 exchanges, %3 timeouts, %4 CRC failures, %5 wrong lengths, "
                                    "%6 exceptions%7, %8 give-ups, response mean %9 ms max %10 ms")
                         .arg(s.station)
                         .arg(s.exchanges)
                         .arg(s.timeouts)
                         .arg(s.crcFailures)
                         .arg(s.wrongLengths)
                         .arg(s.exceptionTotal())
                         .arg(exceptions.isEmpty() ? QString() : QStringLiteral(" (") + exceptions.trimmed() + QLatin1Char(')'))
                         .arg(s.giveUps)
                         .arg(s.responseMeanMs(), 0, 'f', 2)
                         .arg(double(s.responseMaxUs) / double(MicrosecondsPerMs), 0, 'f', 2));
    }
    return lines;
}

QString PlainScanLine(const RunView &view)
{
    QString line = QStringLiteral("scan %1 t=%2s").arg(view.scans).arg(view.elapsedSeconds, 0, 'f', 3);
    for (int i = 0; i < view.variables.size(); ++i) {
        line += QStringLiteral(" %1=%2").arg(view.variables[i].name, ValueText(view, i));
        if (!view.states[i].ok)
            line += QStringLiteral("[%1]").arg(view.states[i].status);
    }
    return line;
}
