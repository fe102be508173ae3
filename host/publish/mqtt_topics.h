// Topic names of the gateway. Variable and line names come from users'
// files, and a '+', '#', '/' or NUL in them would make a wildcard, an extra
// level or a broken topic. Rather than refuse such a variable (and lose its
// value), every level made from a name is percent-escaped: '%', '+', '#',
// '/', control characters and NUL become %XX of their UTF-8 bytes. A name
// that is exactly a word the gateway uses for its own levels ("state", "set")
// gets its first letter escaped too, so "state" the variable never collides
// with <prefix>/<station>/state. Escaping is reversible, so a name read back
// from a set topic is the variable's own name.
#ifndef ORVEX_PUBLISH_MQTT_TOPICS_H
#define ORVEX_PUBLISH_MQTT_TOPICS_H

#include <QtCore/QString>

namespace mqtt {
// The MQTT limit on a topic's length, in UTF-8 bytes.
constexpr int MaxTopicBytes = 65535;
constexpr int MinStation = 0;
constexpr int MaxStation = 255;
} // namespace mqtt

QString EscapeTopicLevel(const QString &name);
// false for a malformed escape (a '%' not followed by two hex digits, bytes
// that are not UTF-8) or a level holding a character that escaping removes.
bool UnescapeTopicLevel(const QString &level, QString *name);

QString StateTopic(const QString &prefix);
QString StationStateTopic(const QString &prefix, int station);
QString ValueTopic(const QString &prefix, int station, const QString &name);
QString SetPattern(const QString &prefix);
QString ResultTopic(const QString &prefix, int station, const QString &name);

// Splits <prefix>/<station>/<escaped name>/set into station and name.
bool ParseSetTopic(const QString &prefix, const QString &topic, int *station, QString *name);

// How a topic the set subscription delivered is taken. Only the one topic a
// variable's values are published under (plus /set) writes it: "001" for
// station 1, or a name escaped where it need not be, would let a client
// past a broker's access rules written per topic.
enum class SetTopicKind {
    Other,     // not <prefix>/+/+/set: no topic to answer on
    Canonical, // station and name as the gateway writes them
    Alias,     // under the set pattern but not canonical: refused with a result
};
// Where the refusal of a command on any topic under the set pattern goes.
QString ResultTopicOf(const QString &setTopic);
SetTopicKind ClassifySetTopic(const QString &prefix, const QString &topic, int *station,
                              QString *name);

#endif // ORVEX_PUBLISH_MQTT_TOPICS_H
