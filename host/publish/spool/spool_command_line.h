// The spool's command-line options: --spool DIR and --spool-max MB.
#ifndef ORVEX_SPOOL_COMMAND_LINE_H
#define ORVEX_SPOOL_COMMAND_LINE_H

#include "publish/spool/spool.h"

#include <QtCore/QCommandLineParser>

void AddSpoolOptions(QCommandLineParser &parser);
// false with a message for a bad value; *wanted false without --spool.
bool ReadSpoolOptions(const QCommandLineParser &parser, SpoolSettings *settings, bool *wanted,
                      QString *error);

#endif // ORVEX_SPOOL_COMMAND_LINE_H
