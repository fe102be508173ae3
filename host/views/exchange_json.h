// An exchange event as JSON, for the web view's frame trace and its
// /metrics: {"station", "request" and "reply" in hex, "outcome" ("ok",
// "timeout", "crc", "length", "exception N", "broadcast", "skipped",
// "line-failure"), "duration_us", "time" (UTC, ms), "meaning"}.
#ifndef ORVEX_HOST_VIEWS_EXCHANGE_JSON_H
#define ORVEX_HOST_VIEWS_EXCHANGE_JSON_H

#include <orvex/line_types.h>

#include <QtCore/QJsonObject>

// The outcome word the page and /metrics group exchanges by.
QString ExchangeOutcomeWord(const orvex::ExchangeEvent &event);

// Only what /metrics counts (station, outcome, duration_us): cheap enough
// for every exchange of a fast line.
QJsonObject ExchangeCountJson(const orvex::ExchangeEvent &event);

// Everything the trace shows. wallOffsetUs turns the kit's monotonic clock
// into the wall clock (wall = monotonic + offset).
QJsonObject ExchangeJson(const orvex::ExchangeEvent &event, qint64 wallOffsetUs, bool sumFraming);

#endif // ORVEX_HOST_VIEWS_EXCHANGE_JSON_H
