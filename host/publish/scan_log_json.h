// The scan log fed straight from the --json object of a scan: its columns
// are the "name" of each entry of "variables", its cells their "value".
#ifndef ORVEX_PUBLISH_SCAN_LOG_JSON_H
#define ORVEX_PUBLISH_SCAN_LOG_JSON_H

#include "publish/scan_log.h"

QStringList ScanLogColumns(const QJsonObject &scanLine);
LoggedScan LoggedScanFromJson(const QJsonObject &scanLine, const QDateTime &time);

#endif // ORVEX_PUBLISH_SCAN_LOG_JSON_H
