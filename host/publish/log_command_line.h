// The scan log's command-line options: --log FILE (.csv or .jsonl) and
// --log-rotate MB.
#ifndef ORVEX_PUBLISH_LOG_COMMAND_LINE_H
#define ORVEX_PUBLISH_LOG_COMMAND_LINE_H

#include "publish/scan_log.h"

#include <QtCore/QCommandLineParser>

void AddLogOptions(QCommandLineParser &parser);
// *wanted false when --log is absent.
bool ReadLogOptions(const QCommandLineParser &parser, ScanLogOptions *options, bool *wanted,
                    QString *error);

#endif // ORVEX_PUBLISH_LOG_COMMAND_LINE_H
