// The host application's side of the edge node's tests: what the broker
// carried, decoded by the independent decoder (sparkplug_host.js on the
// sparkplug-payload package), and commands encoded by it.
#ifndef ORVEX_TESTS_SPARKPLUG_HOST_H
#define ORVEX_TESTS_SPARKPLUG_HOST_H

#include "../publish/broker.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>

// Whether the decoder is installed; *why says what is missing. *skip is
// true when npm itself is missing, the one reason a test may skip for.
bool DecoderReady(QString *why, bool *skip);

// Each message decoded, in order: {"topic", "seq", "timestamp", "metrics":
// [{"name", "alias", "datatype", "value", "timestamp", "isHistorical", "quality", "unit"}]}.
QList<QJsonObject> Decode(const QList<Received> &messages);
// A payload made by the decoder's own encoder from {"metrics": [...]}.
QByteArray Encode(const QJsonObject &payload);

// The message type of a topic (NBIRTH, DDATA, ...) and its device ("" for the node).
QString KindOf(const QJsonObject &message);
QString DeviceOf(const QJsonObject &message);
// The metric of that name in a decoded message; an empty object when there is none.
QJsonObject MetricOf(const QJsonObject &message, const QString &name);

#endif // ORVEX_TESTS_SPARKPLUG_HOST_H
