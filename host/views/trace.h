// --trace: every request and reply in hex on standard error, with a time
// stamp (seconds since the start of the run) and its meaning.
#ifndef ORVEX_HOST_TRACE_H
#define ORVEX_HOST_TRACE_H

#include "loop/exchange_loop.h"

#include <QtCore/QString>

QString HexBytes(const char *data, int size);

// The lines for one exchange: request, reply (or what happened instead) and
// the driver's verdict.
QStringList TraceLines(const ExchangeRecord &record, qint64 startUs, bool sumFraming);
void TraceExchange(const ExchangeRecord &record, qint64 startUs, bool sumFraming);

#endif // ORVEX_HOST_TRACE_H
