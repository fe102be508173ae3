// What the edge node is told: the broker (as the MQTT gateway is), its
// group and node ids, the primary host application to wait for, and whether
// DCMD writes are taken.
#ifndef ORVEX_SPARKPLUG_OPTIONS_H
#define ORVEX_SPARKPLUG_OPTIONS_H

#include "publish/mqtt_options.h"

struct SparkplugOptions {
    MqttOptions broker; // host, port, TLS files, user, password file, client id
    QString group;
    QString node;
    QString primaryHost; // empty: none to wait for
    bool writesAllowed = false;
};

// The ids and the broker's options; false with the reason.
bool CheckSparkplugOptions(const SparkplugOptions &options, QString *error);

#endif // ORVEX_SPARKPLUG_OPTIONS_H
