// Payloads of the edge node's messages, and the reading of the commands a
// host application sends. Nothing here holds state: the node decides what
// goes in a message, these functions only put it into bytes and back.
#ifndef ORVEX_SPARKPLUG_MESSAGES_H
#define ORVEX_SPARKPLUG_MESSAGES_H

#include "publish/sparkplug/sparkplug_types.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace sparkplug {

// One metric as it goes out. A birth names it and gives its datatype; data
// messages give its alias only. A null value goes out as is_null.
struct MetricOut {
    QString name; // empty: the alias alone identifies it
    quint64 alias = 0;
    bool withAlias = true;
    DataType type = DataType::Unknown;
    QJsonValue value;  // a number, true/false, a string, an array of numbers or booleans; null
    int quality = -1;  // the Quality property's code; -1: none
    QString unit;      // the engineering unit property; empty: none
    qint64 timeMs = 0; // 0: none
    bool historical = false;
    bool withType = false; // births carry the datatype
};

// seq is absent only in the node's death.
QByteArray EncodePayload(qint64 timeMs, std::optional<quint64> seq,
                         const QList<MetricOut> &metrics);

// A value of a command as it came, before it is judged against the metric.
struct CommandValue {
    enum class Kind { None, Null, Boolean, Int32Field, Int64Field, Float, Double, String, Bytes };
    Kind kind = Kind::None;
    quint64 integer = 0; // Int32Field, Int64Field: the field's bits
    double real = 0;     // Float, Double
    bool boolean = false;
    QString text;
    QByteArray bytes;
};

struct CommandMetric {
    QString name; // empty when the command gives the alias only
    bool withAlias = false;
    quint64 alias = 0;
    quint32 datatype = 0; // as the command gives it; 0: not given
    CommandValue value;
};

// At most this many metrics are taken from one command.
constexpr int MaxCommandMetrics = 1024;

// false with the reason for bytes that are no payload or hold too many metrics.
bool DecodeCommand(const QByteArray &payload, QList<CommandMetric> *metrics, QString *error);

// The value as a write takes it (a number, true/false, an array of them for
// count above one), judged against the metric's datatype; false with the
// reason when it cannot be one of that type.
bool WriteValueOf(const CommandValue &value, DataType type, int count, QJsonValue *out,
                  QString *why);

// The bytes of an array metric's value: elements little-endian; booleans as
// a four-byte little-endian count and the bits packed from the highest bit
// of each byte down.
QByteArray ArrayBytes(DataType type, const QJsonValue &values);
// The elements of those bytes; false when they cannot be of that type and count.
bool ArrayValues(DataType type, const QByteArray &bytes, int count, QJsonValue *out, QString *why);

} // namespace sparkplug

#endif // ORVEX_SPARKPLUG_MESSAGES_H
