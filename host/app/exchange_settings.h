// The line settings of a run, from the command line: device or host, reply
// deadlines, broadcast turnaround, echo, and the silence between frames,
// which depends on the kind of line.
#ifndef ORVEX_HOST_APP_EXCHANGE_SETTINGS_H
#define ORVEX_HOST_APP_EXCHANGE_SETTINGS_H

#include "app/options.h"

#include <orvex/line.h>

orvex::LineSettings LineSettingsFor(const Options &options);
orvex::DriverSettings DriverSettingsFor(const Options &options);

#endif // ORVEX_HOST_APP_EXCHANGE_SETTINGS_H
