// The MQTT gateway's counts in the Prometheus text format, for /metrics:
// what it sent, and what became of the write commands it took, so that a
// result that could not be sent shows there besides on standard error.
#ifndef ORVEX_PUBLISH_MQTT_METRICS_H
#define ORVEX_PUBLISH_MQTT_METRICS_H

#include "publish/mqtt_gateway.h"

#include <QtCore/QString>

QString MqttMetricsText(const MqttStatistics &statistics);

#endif // ORVEX_PUBLISH_MQTT_METRICS_H
