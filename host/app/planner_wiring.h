// The read planner in the tool: the planner chosen on the command line, its
// notices on standard error, and --plan's view of both plans.
#ifndef ORVEX_HOST_APP_PLANNER_WIRING_H
#define ORVEX_HOST_APP_PLANNER_WIRING_H

#include "app/options.h"

#include <orvex/line.h>

void SetUpPlanner(orvex::LineHost &host, const Options &options);
// --plan: the driver's requests and both plans side by side; with --json the
// chosen plan as one JSON object on standard output.
void ShowPlans(orvex::LineHost &host, const Options &options);

#endif // ORVEX_HOST_APP_PLANNER_WIRING_H
