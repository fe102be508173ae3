// The exchange settings of a run, from the command line: reply deadlines,
// broadcast turnaround, echo, and the silence between frames, which depends on
// the kind of line.
#ifndef ORVEX_HOST_EXCHANGE_SETTINGS_H
#define ORVEX_HOST_EXCHANGE_SETTINGS_H

#include "loop/exchange_loop.h"
#include "app/options.h"

// The silence kept before each request, in microseconds: --silence if given
// (-1 there: 3.5 characters at --baud); else 3.5 characters at --baud on a
// serial port, and 0 on the embedded PLC's pseudo-terminal and over TCP,
// where no wire sets the pace (a serial device server keeps the silence on
// its serial side itself).
qint64 FrameSilenceFor(const Options &options);

ExchangeSettings ExchangeSettingsFor(const Options &options);

#endif // ORVEX_HOST_EXCHANGE_SETTINGS_H
