// What the broker holds for the line's variables and stations, kept in step
// with the variables the snapshots carry: when the list changes (a reload),
// the topics of what left are cleared (its retained value, its discovery
// config, the state of a station no variable names any more) and what came
// is announced, so that nothing retained outlives its variable.
#ifndef ORVEX_HOST_APP_MQTT_CATALOG_H
#define ORVEX_HOST_APP_MQTT_CATALOG_H

#include "publish/mqtt_discovery.h"
#include "publish/mqtt_gateway.h"

#include <orvex/line.h>

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <optional>
#include <vector>

class MqttCatalog {
public:
    // scope: the discovery configs to publish; none without --mqtt-discovery.
    MqttCatalog(MqttGateway &gateway, const orvex::LineHost &host,
                std::optional<DiscoveryScope> scope)
        : gateway_(gateway), host_(host), scope_(std::move(scope))
    {
    }
    // Before the snapshot's values are published.
    void update(const orvex::Snapshot &snapshot);
    // Whether the station's state is still the line's to publish: not when a
    // reload took away every variable that named it.
    bool stationLeft(int station) const { return left_.contains(station); }

private:
    struct Entry {
        int station = 0;
        QString name;
        QString configTopic;
        QByteArray config;
    };
    void announce(Entry *entry, const orvex::VariableSnapshot &variable);
    void forget(const Entry &entry);

    MqttGateway &gateway_;
    const orvex::LineHost &host_;
    std::optional<DiscoveryScope> scope_;
    // What discovery says of a variable beside its name: a re-addressed
    // variable of another type is announced anew.
    struct Shape {
        int station = 0;
        QString name;
        QString type;
        int count = 0;
        bool writeOnly = false;
    };
    static bool sameShape(const Shape &shape, const orvex::VariableSnapshot &variable);
    // Of the last list, in order: a snapshot with the same changes nothing,
    // and telling so compares and allocates nothing.
    std::vector<Shape> shape_;
    QHash<QString, Entry> entries_;
    QSet<int> stations_;
    QSet<int> left_;
};

// The variable as discovery describes it; writable as the line kit would
// take a write of it.
DiscoveredVariable DiscoveredOf(const orvex::VariableSnapshot &variable, bool writable);

#endif // ORVEX_HOST_APP_MQTT_CATALOG_H
