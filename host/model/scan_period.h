// How often a variable is read: "100ms", "1s", "1min" in the variables file
// ("every"), a whole number of ms on the command line (--every). A period of
// 0 is no period at all: the variable is read as fast as the line carries.
#ifndef ORVEX_HOST_MODEL_SCAN_PERIOD_H
#define ORVEX_HOST_MODEL_SCAN_PERIOD_H

#include <QtCore/QString>

// A day: a slower read is a job for a scheduler, not a poll.
constexpr qint64 MaxPeriodMs = 24 * 3600 * 1000;
// Below a millisecond no line keeps a deadline.
constexpr qint64 MinPeriodMs = 1;

// A number and its unit (ms, s or min), spaces allowed between; the period
// in ms, from MinPeriodMs to MaxPeriodMs. False with the reason in *why.
bool ParsePeriod(const QString &text, qint64 *ms, QString *why);
// "100ms", "1s", "1min", "1.5s"; "as fast as the wire" for 0.
QString PeriodText(qint64 ms);

#endif // ORVEX_HOST_MODEL_SCAN_PERIOD_H
