// Home Assistant's MQTT discovery for the gateway's topics: one retained
// config per variable under <discovery prefix>/<component>/<node>/<object>/config
// that names the value topic the gateway publishes, how to read the value
// out of its JSON, and when the value is to be believed: the line online
// (<prefix>/state), its station online (<prefix>/<station>/state) and the
// value's own quality good, all three. A device block per station groups
// its variables. Components: sensor (numbers, several values as text),
// binary_sensor (one bit); with writes allowed and a variable the station
// writes: number (one word value) and switch (one bit), commanded on the
// gateway's set topic.
#ifndef ORVEX_PUBLISH_MQTT_DISCOVERY_H
#define ORVEX_PUBLISH_MQTT_DISCOVERY_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace mqtt {
constexpr const char DefaultDiscoveryPrefix[] = "homeassistant";
} // namespace mqtt

// A variable as discovery describes it.
struct DiscoveredVariable {
    int station = 0;
    QString name;
    QString type; // bit, uint16, int16, uint32, int32, float32
    int count = 1;
    bool readable = true; // read cyclically: it has a state to show
    bool writable = false;
    QString unit; // empty: none
};

struct DiscoveryScope {
    QString discoveryPrefix; // homeassistant
    QString topicPrefix;     // the gateway's prefix
    QString lineName;
    bool writes = false; // --mqtt-writes: the gateway takes write commands
};

struct DiscoveryConfig {
    QString topic;
    QByteArray payload;
};

// The component the variable is announced as; empty when it has none (a
// write-only variable without writes allowed).
QString DiscoveryComponent(const DiscoveredVariable &variable, bool writes);

// The variable's config; topic empty when it has no component.
DiscoveryConfig DiscoveryConfigOf(const DiscoveryScope &scope, const DiscoveredVariable &variable);

// The config topic alone, for clearing a config whose variable is gone.
QString DiscoveryTopic(const DiscoveryScope &scope, const DiscoveredVariable &variable);

// A name as one of discovery's ids ([A-Za-z0-9_-]): other characters become
// '_', and a name that changed gets a short digest of itself, so that two
// names never share an id.
QString DiscoveryId(const QString &name);

#endif // ORVEX_PUBLISH_MQTT_DISCOVERY_H
