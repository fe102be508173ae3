// The units the host counts time in: whole microseconds on the monotonic
// clock, milliseconds on the wall clock and on the command line. Every layer
// converts with these, so no file keeps a factor of its own.
#ifndef ORVEX_HOST_UNITS_TIME_UNITS_H
#define ORVEX_HOST_UNITS_TIME_UNITS_H

#include <QtCore/QtGlobal>

constexpr qint64 MicrosecondsPerSecond = 1000000;
constexpr qint64 MicrosecondsPerMs = 1000;
constexpr qint64 MillisecondsPerSecond = 1000;
constexpr qint64 NanosecondsPerMicrosecond = 1000;

#endif // ORVEX_HOST_UNITS_TIME_UNITS_H
