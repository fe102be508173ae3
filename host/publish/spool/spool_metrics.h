// The journals' counts in the Prometheus text format, for /metrics: one
// series per publisher ("sparkplug", "mqtt") that keeps a journal.
#ifndef ORVEX_SPOOL_METRICS_H
#define ORVEX_SPOOL_METRICS_H

#include "publish/spool/spool.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

QString SpoolMetricsText(const QList<QPair<QString, SpoolStatistics>> &journals);

#endif // ORVEX_SPOOL_METRICS_H
