/*
 * Reads one whole-number option into the int its IntRange points at, and writes there only after
 * every check has passed.
 */
#include "app/int_option.h"

#include <QtCore/QCommandLineParser>

bool ReadInt(const QCommandLineParser &p, const IntRange &r, QString *error)
{
    const QString name = QLatin1String(r.option);
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    // Both bounds are inclusive, and a number too large for int clears ok.
    if (!ok || v < r.low || v > r.high) {
        *error = QStringLiteral("--%1: a whole number from %2 to %3 is expected, not \"%4\"")
                     .arg(name)
                     .arg(r.low)
                     .arg(r.high)
                     .arg(p.value(name));
        return false;
    }
    *r.target = v;
    return true;
}
