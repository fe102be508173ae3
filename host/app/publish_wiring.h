// The publishers of a run, made from the command line beside the views.
#ifndef ORVEX_HOST_APP_PUBLISH_WIRING_H
#define ORVEX_HOST_APP_PUBLISH_WIRING_H

#include "app/publish_options.h"
#include "model/sink.h"

#include <orvex/line.h>

#include <functional>
#include <memory>
#include <vector>

// Appends a sink for the MQTT gateway and one for the scan log, as asked;
// once the variables are loaded (the log's columns are their names). false
// with the reason when one cannot start (a log that cannot be written, a
// password file that cannot be read).
bool AddPublishSinks(const PublishOptions &options, orvex::LineHost &host,
                     std::vector<std::unique_ptr<SnapshotSink>> *sinks, QString *error);

// The publishers' counts for /metrics: the MQTT gateway's, and the journals'
// (--spool) of those that keep one; empty text without either. The sinks
// must outlive the function.
std::function<QString()> PublisherMetrics(const std::vector<std::unique_ptr<SnapshotSink>> &sinks);

#endif // ORVEX_HOST_APP_PUBLISH_WIRING_H
