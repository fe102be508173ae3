/*
 * Declares --map and reads it back as one of two exact, case-sensitive names. AddMapOptions must
 * run before the parser processes the arguments.
 */
#include "app/map_options.h"

void AddMapOptions(QCommandLineParser &p)
{
    p.addOption(QCommandLineOption(
        QStringLiteral("map"),
        QStringLiteral("Device address map of the stations the variables file gives no "
                       "\"maps\" entry: native (the driver's own, default) or generic "
                       "(holding/input registers, coils, discrete inputs from 0)."),
        QStringLiteral("MAP")));
}

bool ReadMapOptions(const QCommandLineParser &p, QString *map, QString *error)
{
    // The parser is given no default value, so the caller's initial *map is what holds without the
    // option.
    if (!p.isSet(QStringLiteral("map")))
        return true;
    // The message quotes at most 80 characters of a wrong name, to stay readable.
    const QString name = p.value(QStringLiteral("map"));
    // Only the named maps here: a table of windows belongs in the variables file.
    if (name != QLatin1String("native") && name != QLatin1String("generic")) {
        *error = QStringLiteral("--map: native or generic expected, not \"%1\"").arg(name.left(80));
        return false;
    }
    *map = name;
    return true;
}
