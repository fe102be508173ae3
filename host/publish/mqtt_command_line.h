// The gateway's command-line options, for any program that runs one:
//   --mqtt URL  --mqtt-cafile F  --mqtt-cert F  --mqtt-key F  --mqtt-prefix P
//   --mqtt-qos 0|1  --mqtt-every S  --mqtt-writes  --mqtt-discovery P  --mqtt-user U
//   --mqtt-password-file F  --mqtt-client-id ID
// There is deliberately no option taking the password itself: a command
// line is visible to every user of the machine.
#ifndef ORVEX_PUBLISH_MQTT_COMMAND_LINE_H
#define ORVEX_PUBLISH_MQTT_COMMAND_LINE_H

#include "publish/mqtt_options.h"

#include <QtCore/QCommandLineParser>

void AddMqttOptions(QCommandLineParser &parser);
// false with a message for a bad value; *wanted false when --mqtt is absent.
// lineName makes the default prefix.
bool ReadMqttOptions(const QCommandLineParser &parser, const QString &lineName,
                     MqttOptions *options, bool *wanted, QString *error);

#endif // ORVEX_PUBLISH_MQTT_COMMAND_LINE_H
