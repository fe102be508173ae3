// What the MQTT gateway is told: where the broker is, how to talk to it, and
// under which prefix the line's topics go.
#ifndef ORVEX_PUBLISH_MQTT_OPTIONS_H
#define ORVEX_PUBLISH_MQTT_OPTIONS_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace mqtt {
constexpr quint16 PlainPort = 1883;
constexpr quint16 TlsPort = 8883;
constexpr int DefaultQos = 1;
constexpr int DefaultEverySeconds = 60;
constexpr int MaxEverySeconds = 24 * 60 * 60;
// The environment variable the password is taken from when no file is named.
constexpr const char PasswordVariable[] = "ORVEX_MQTT_PASSWORD";
} // namespace mqtt

struct MqttOptions {
    QString host;
    quint16 port = mqtt::PlainPort;
    bool tls = false;
    QString caFile;
    QString certFile;
    QString keyFile;

    QString prefix; // without a trailing '/'
    int qos = mqtt::DefaultQos;
    int everySeconds = mqtt::DefaultEverySeconds;
    bool writesAllowed = false;
    QString discoveryPrefix; // --mqtt-discovery: Home Assistant's configs under it; empty: none

    QString user;
    QString passwordFile; // empty: the password comes from ORVEX_MQTT_PASSWORD
    QString clientId;     // empty: the broker's choice is not used; see mqtt_gateway.cpp
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; fills host, port and tls.
bool ParseMqttUrl(const QString &url, MqttOptions *options, QString *error);

// orvex/<line>, with the line name made into one topic level.
QString DefaultMqttPrefix(const QString &lineName);

// A prefix names the levels under which every topic of the line goes: it may
// hold '/', but no wildcard, NUL, empty level or leading/trailing '/'.
bool ValidMqttPrefix(const QString &prefix, QString *error);

// Checks the options as a whole (prefix, QoS, every, TLS files, user without
// password source) without reading any secret.
bool CheckMqttOptions(const MqttOptions &options, QString *error);

// The password for options.user: the first line of passwordFile, else the
// ORVEX_MQTT_PASSWORD variable. Returns false when a user is set and neither
// gives one. No message ever holds the password's text.
bool ReadMqttPassword(const MqttOptions &options, QByteArray *password, QString *error);

#endif // ORVEX_PUBLISH_MQTT_OPTIONS_H
