// The scan log fed straight from the --json object of a scan: two columns per
// entry of "variables", its "name" holding its "value" and "<name>.quality"
// its "quality", so that no value in the log can be taken for live when it
// was not.
#ifndef ORVEX_PUBLISH_SCAN_LOG_JSON_H
#define ORVEX_PUBLISH_SCAN_LOG_JSON_H

#include "publish/scan_log.h"

constexpr char QualitySuffix[] = ".quality";

QStringList ScanLogColumns(const QJsonObject &scanLine);
// The columns of variables of these names; a variable's place on its device
// ("holding 5, 40006"), when given, is named in its value column's heading.
QStringList ScanLogColumns(const QStringList &names, const QStringList &places = {});
LoggedScan LoggedScanFromJson(const QJsonObject &scanLine, const QDateTime &time);

#endif // ORVEX_PUBLISH_SCAN_LOG_JSON_H
