// The command line of the read planner: --planner wire|driver and
// --turnaround-estimate MS.
#ifndef ORVEX_HOST_APP_PLANNER_OPTIONS_H
#define ORVEX_HOST_APP_PLANNER_OPTIONS_H

#include <orvex/line.h>

#include <QtCore/QCommandLineParser>

void AddPlannerOptions(QCommandLineParser &parser);
bool ReadPlannerOptions(const QCommandLineParser &parser, orvex::PlannerSettings *settings,
                        QString *error);

#endif // ORVEX_HOST_APP_PLANNER_OPTIONS_H
