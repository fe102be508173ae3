// The options of station health and line recovery: demotion of stations that
// stop answering, reopening a line that fails, the guard against late replies.
#ifndef ORVEX_HOST_APP_HEALTH_OPTIONS_H
#define ORVEX_HOST_APP_HEALTH_OPTIONS_H

#include <orvex/line.h>

class QCommandLineParser;

struct HealthOptions {
    orvex::StationPolicy policy;
    bool exitOnLineError = false;
    int lateGuardMs = 100;
};

void AddHealthOptions(QCommandLineParser &parser);
bool ReadHealthOptions(const QCommandLineParser &parser, HealthOptions *options, QString *error);

#endif // ORVEX_HOST_APP_HEALTH_OPTIONS_H
