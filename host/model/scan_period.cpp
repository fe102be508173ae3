/*
 * Turns the text of a scan period into whole milliseconds and back. ParsePeriod splits the number
 * from its unit, looks up the unit's scale and accepts the product only when it is whole and in
 * range; PeriodText picks the unit by the size of the period.
 */
#include "model/scan_period.h"

#include <QtCore/QRegularExpression>

#include <cmath>

namespace {

struct Unit {
    const char *name;
    double ms;
};
constexpr Unit Units[] = {{"ms", 1}, {"s", 1000}, {"min", 60000}};

} // namespace

bool ParsePeriod(const QString &text, qint64 *ms, QString *why)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)\\s*([a-z]+)\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    const double *scale = nullptr;
    if (m.hasMatch()) {
        for (const Unit &u : Units) {
            if (m.captured(2) == QLatin1String(u.name))
                scale = &u.ms;
        }
    }
    if (!scale) {
        *why = QStringLiteral("\"%1\" is not a period: a number and ms, s or min is expected "
                              "(\"100ms\", \"1s\", \"1min\")")
                   .arg(text.left(40));
        return false;
    }
    // The limits apply to the product, not to the number typed: "1.5s" gives 1500 and passes,
    // "0.5ms" falls below the minimum.
    const double value = m.captured(1).toDouble() * *scale;
    if (!std::isfinite(value) || value < double(MinPeriodMs) || value > double(MaxPeriodMs) ||
        value != std::floor(value)) {
        *why = QStringLiteral("\"%1\": a whole number of ms from %2 ms to 24 h is expected")
                   .arg(text.left(40))
                   .arg(MinPeriodMs);
        return false;
    }
    *ms = qint64(value);
    return true;
}

QString PeriodText(qint64 ms)
{
    if (ms <= 0)
        return QStringLiteral("as fast as the wire");
    // Minutes are used only when they come out even: 120000 gives "2min", 90000 gives "90s".
    if (ms % 60000 == 0)
        return QStringLiteral("%1min").arg(ms / 60000);
    if (ms >= 1000)
        return QStringLiteral("%1s").arg(double(ms) / 1000.0);
    return QStringLiteral("%1ms").arg(ms);
}
