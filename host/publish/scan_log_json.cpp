#include "publish/scan_log_json.h"

#include <QtCore/QJsonArray>

namespace {

QJsonArray Variables(const QJsonObject &scanLine)
{
    return scanLine.value(QLatin1String("variables")).toArray();
}

} // namespace

QStringList ScanLogColumns(const QJsonObject &scanLine)
{
    QStringList columns;
    for (const QJsonValue &v : Variables(scanLine))
        columns.append(v.toObject().value(QLatin1String("name")).toString());
    return columns;
}

LoggedScan LoggedScanFromJson(const QJsonObject &scanLine, const QDateTime &time)
{
    LoggedScan scan;
    scan.time = time;
    scan.object = scanLine;
    for (const QJsonValue &v : Variables(scanLine))
        scan.values.append(v.toObject().value(QLatin1String("value")));
    return scan;
}
