// From the kit's line settings to what the loop runs: the line itself and the
// RTU exchange settings, whose silence depends on the kind of line.
#ifndef ORVEX_HOST_LOOP_LINE_SETTINGS_H
#define ORVEX_HOST_LOOP_LINE_SETTINGS_H

#include "line/line.h"
#include "loop/exchange_loop.h"

#include <orvex/line.h>

// The silence kept before each request, in microseconds: silenceUs if set
// (-1: 3.5 characters at the baud rate); else 3.5 characters on a serial
// port, and 0 on a descriptor (a pseudo-terminal) and over TCP, where no wire
// sets the pace (a serial device server keeps the silence on its serial side
// itself).
qint64 FrameSilenceOf(const orvex::LineSettings &settings);
ExchangeSettings ExchangeSettingsOf(const orvex::LineSettings &settings);
// Null with the reason in *error when the line cannot be opened.
std::unique_ptr<Line> OpenLine(const orvex::LineSettings &settings, QString *error);

#endif // ORVEX_HOST_LOOP_LINE_SETTINGS_H
