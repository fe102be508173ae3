/*
 * Turns a scan's JSON object into the column names and the record that ScanLog takes.
 * ScanLogColumns and LoggedScanFromJson both walk "variables" in order and emit value, then
 * quality, so they must change together or cells land under the wrong heading.
 */
#include "publish/scan_log_json.h"

#include <QtCore/QJsonArray>

namespace {

// A missing or non-array entry gives an empty array, hence no columns and no values.
QJsonArray Variables(const QJsonObject &scanLine)
{
    return scanLine.value(QLatin1String("variables")).toArray();
}

} // namespace

QStringList ScanLogColumns(const QJsonObject &scanLine)
{
    QStringList names;
    for (const QJsonValue &v : Variables(scanLine))
        names.append(v.toObject().value(QLatin1String("name")).toString());
    return ScanLogColumns(names);
}

QStringList ScanLogColumns(const QStringList &names, const QStringList &places)
{
    QStringList columns;
    for (int i = 0; i < names.size(); ++i) {
        // Gives an empty string past the end, so places may be shorter than names.
        const QString place = places.value(i);
        // Both texts go into one arg() call, so a "%2" inside a variable's name is not replaced.
        columns << (place.isEmpty() ? names[i] : QStringLiteral("%1 (%2)").arg(names[i], place))
                << names[i] + QLatin1String(QualitySuffix);
    }
    return columns;
}

LoggedScan LoggedScanFromJson(const QJsonObject &scanLine, const QDateTime &time)
{
    LoggedScan scan;
    scan.time = time;
    scan.object = scanLine;
    for (const QJsonValue &v : Variables(scanLine)) {
        const QJsonObject variable = v.toObject();
        scan.values.append(variable.value(QLatin1String("value")));
        scan.values.append(variable.value(QLatin1String("quality")));
    }
    return scan;
}
