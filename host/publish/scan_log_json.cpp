#include "scan_log_json.h"

#include <QtCore/QJsonArray>

namespace {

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

QStringList ScanLogColumns(const QStringList &names)
{
    QStringList columns;
    for (const QString &name : names)
        columns << name << name + QLatin1String(QualitySuffix);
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
