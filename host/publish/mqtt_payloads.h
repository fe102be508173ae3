// The bodies of the gateway's messages, and the one body it reads: a write
// command. Field names are those of the --json line.
#ifndef ORVEX_PUBLISH_MQTT_PAYLOADS_H
#define ORVEX_PUBLISH_MQTT_PAYLOADS_H

#include "publish/published.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

namespace mqtt {
// Larger write commands are refused unread: the largest honest one is an
// array of a few thousand numbers.
constexpr int MaxWritePayloadBytes = 64 * 1024;
} // namespace mqtt

// {"value":...,"quality":...,"time":...}, time in ISO 8601 UTC with
// milliseconds, null when never read; "unit" beside them where the variable
// has one; with "historical":true for a value of an outage sent from the
// spool afterwards.
QByteArray ValuePayload(const PublishedValue &value, bool historical = false);

// The same payload in pieces, for a publisher that sends many values again
// and again: what never changes for a variable (its device place, its unit)
// is made once per list of variables, and only the value, the quality and
// the time are written per message. The keys stand in the order the JSON
// writer sorts them (device, historical, quality, time, unit, value), so the
// bytes are ValuePayload's.
struct ValuePayloadParts {
    QByteArray head; // {"device":{...},"quality":"   (device and historical where given)
    QByteArray unit; // "unit":"...",                  or empty
};
ValuePayloadParts ValuePayloadPartsOf(const QString &unit, const QJsonObject &device,
                                      bool historical = false);
// A value as the payload writes it: null, a number, a string, an array.
QByteArray ValueJsonText(const QJsonValue &value);
// ISO 8601 UTC with milliseconds, quoted.
QByteArray TimeJsonText(qint64 wallMs);
// The payload from its pieces; the quality begins at parts.head.size().
QByteArray ValuePayloadOf(const ValuePayloadParts &parts, QLatin1String quality,
                          const QByteArray &timeJson, const QByteArray &valueJson);

// {"ok":true|false,"reason":...}
QByteArray ResultPayload(bool ok, const QString &reason);

// A write command: a number, true or false, or a JSON array of those. Any
// other body (a string, an object, nothing, text after the value, a value
// that is not finite) is refused with a reason that never echoes more than
// the start of the body.
bool ParseWritePayload(const QByteArray &payload, QJsonValue *value, QString *reason);

#endif // ORVEX_PUBLISH_MQTT_PAYLOADS_H
