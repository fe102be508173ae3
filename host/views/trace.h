// The trace's lines: every request and reply in hex with a time stamp
// (seconds since the start of the run) and its meaning.
#ifndef ORVEX_HOST_TRACE_H
#define ORVEX_HOST_TRACE_H

#include <orvex/line_types.h>

#include <QtCore/QString>

QString HexBytes(const char *data, int size);

// The lines for one exchange: request, reply (or what happened instead) and
// the driver's verdict.
QStringList TraceLines(const orvex::ExchangeEvent &event, bool sumFraming);

#endif // ORVEX_HOST_TRACE_H
