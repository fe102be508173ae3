// The edge node's command-line options, for any program that runs one:
//   --sparkplug URL  --sparkplug-group G  --sparkplug-node N
//   --sparkplug-primary HOST_ID  --sparkplug-writes
// The broker's TLS files, user, password file and client id are the MQTT
// gateway's options (--mqtt-cafile, --mqtt-user, ...), which the program
// adds too (AddMqttOptions).
#ifndef ORVEX_SPARKPLUG_COMMAND_LINE_H
#define ORVEX_SPARKPLUG_COMMAND_LINE_H

#include "publish/sparkplug/sparkplug_options.h"

#include <QtCore/QCommandLineParser>

void AddSparkplugOptions(QCommandLineParser &parser);
// false with a message for a bad value; *wanted false when --sparkplug is
// absent. lineName is the default node id.
bool ReadSparkplugOptions(const QCommandLineParser &parser, const QString &lineName,
                          SparkplugOptions *options, bool *wanted, QString *error);

#endif // ORVEX_SPARKPLUG_COMMAND_LINE_H
