// The bodies of the gateway's messages, and the one body it reads: a write
// command. Field names are those of the --json line.
#ifndef ORVEX_PUBLISH_MQTT_PAYLOADS_H
#define ORVEX_PUBLISH_MQTT_PAYLOADS_H

#include "publish/published.h"

#include <QtCore/QByteArray>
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

// {"ok":true|false,"reason":...}
QByteArray ResultPayload(bool ok, const QString &reason);

// A write command: a number, true or false, or a JSON array of those. Any
// other body (a string, an object, nothing, text after the value, a value
// that is not finite) is refused with a reason that never echoes more than
// the start of the body.
bool ParseWritePayload(const QByteArray &payload, QJsonValue *value, QString *reason);

#endif // ORVEX_PUBLISH_MQTT_PAYLOADS_H
