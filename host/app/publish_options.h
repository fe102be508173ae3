// The command line of what orvex-host publishes beside its views: the MQTT
// gateway (--mqtt and its options), the scan log (--log, --log-rotate), and
// the name of the line both go by (--line-name).
#ifndef ORVEX_HOST_APP_PUBLISH_OPTIONS_H
#define ORVEX_HOST_APP_PUBLISH_OPTIONS_H

#include "publish/mqtt_options.h"
#include "publish/scan_log.h"
#include "publish/sparkplug/sparkplug_options.h"
#include "publish/spool/spool.h"

#include <QtCore/QCommandLineParser>

struct Options;

struct PublishOptions {
    QString lineName;
    bool mqtt = false;
    MqttOptions mqttOptions;
    bool log = false;
    ScanLogOptions logOptions;
    bool sparkplug = false;
    SparkplugOptions sparkplugOptions;
    bool spool = false; // --spool: for the Sparkplug node and MQTT, in a sub-folder each
    SpoolSettings spoolSettings;
    bool any() const { return mqtt || log || sparkplug; }
};

void AddPublishOptions(QCommandLineParser &parser);
// Reads them into options->publish once the line options are read (the line
// names the default line name). false with the message for a bad value.
bool ReadPublishOptions(const QCommandLineParser &parser, Options *options, QString *error);

// The line's name when --line-name is not given: the serial device's name
// (ttyUSB0), the device server's HOST:PORT, or this machine's name for the
// embedded PLC.
QString DefaultLineName(const Options &options);

#endif // ORVEX_HOST_APP_PUBLISH_OPTIONS_H
