/*
 * Keeps the broker's retained topics matched to the variable list. update() compares each
 * snapshot's list with the last one and returns at once when they agree; otherwise it rebuilds the
 * entries, announcing the variables present, forgetting those gone and clearing the state of
 * stations no longer named. Each entry remembers the config last sent, which is how a repeat is
 * recognised and an old topic found again.
 */
#include "app/mqtt_catalog.h"

#include "app/same_text.h"
#include "publish/mqtt_topics.h"

namespace {

// Station 3 and "level" give "3/level", so the same name at two stations makes two entries.
QString KeyOf(int station, const QString &name)
{
    return QString::number(station) + QLatin1Char('/') + name;
}

} // namespace

DiscoveredVariable DiscoveredOf(const orvex::VariableSnapshot &v, bool writable)
{
    DiscoveredVariable d;
    d.station = v.station;
    d.name = v.name;
    d.type = v.type;
    d.count = v.count;
    d.readable = !v.writeOnly;
    d.writable = writable;
    d.unit = v.unit;
    return d;
}

void MqttCatalog::announce(Entry *e, const orvex::VariableSnapshot &v)
{
    if (!scope_)
        return;
    // Whether the line takes a write of it matters only where discovery
    // offers one (writes allowed, one value), and the kit is asked only
    // then: it finds a variable by its name through the whole list.
    QString why;
    // The reason for a refusal is dropped: it only makes the variable count as not writable.
    const bool writable = scope_->writes && v.count == 1 && v.writable &&
                          host_.checkWrite(v.name, QStringLiteral("0"), &why);
    const DiscoveryConfig config = DiscoveryConfigOf(*scope_, DiscoveredOf(v, writable));
    if (config.topic == e->configTopic && config.payload == e->config)
        return;
    // Re-addressed into another component (a word that became a bit): the
    // old config would leave a dead entity behind.
    if (!e->configTopic.isEmpty() && e->configTopic != config.topic)
        gateway_.clearRetained(e->configTopic);
    // An empty topic is remembered too, though nothing is published for it; forget() then has no
    // config to clear.
    e->configTopic = config.topic;
    e->config = config.payload;
    if (!config.topic.isEmpty())
        gateway_.publishRetained(config.topic, config.payload);
}

void MqttCatalog::forget(const Entry &e)
{
    gateway_.clearRetained(ValueTopic(gateway_.prefix(), e.station, e.name));
    if (!e.configTopic.isEmpty())
        gateway_.clearRetained(e.configTopic);
}

bool MqttCatalog::sameShape(const Shape &a, const orvex::VariableSnapshot &v)
{
    return a.station == v.station && a.count == v.count && a.writeOnly == v.writeOnly &&
           SameText(a.name, v.name) && SameText(a.type, v.type);
}

void MqttCatalog::update(const orvex::Snapshot &s)
{
    // The sizes are compared first, which keeps the index into shape_ within range. A mere change
    // of order counts as a difference, but the entries are found by key, so unchanged configs are
    // not sent again.
    bool same = shape_.size() == size_t(s.variables.size());
    for (int i = 0; same && i < s.variables.size(); ++i)
        same = sameShape(shape_[size_t(i)], s.variables[i]);
    if (same)
        return;
    shape_.clear();
    shape_.reserve(size_t(s.variables.size()));
    for (const orvex::VariableSnapshot &v : s.variables)
        shape_.push_back(Shape{v.station, v.name, v.type, v.count, v.writeOnly});
    QHash<QString, Entry> next;
    QSet<int> stations;
    for (const orvex::VariableSnapshot &v : s.variables) {
        const QString key = KeyOf(v.station, v.name);
        // take() removes the entry, so what remains in entries_ after the loop is what left the
        // list. With 1/a and 1/b before and 1/b and 1/c now, b keeps its entry, c starts from an
        // empty one, and a is forgotten below.
        Entry e = entries_.take(key);
        e.station = v.station;
        e.name = v.name;
        announce(&e, v);
        next.insert(key, e);
        stations.insert(v.station);
    }
    for (const Entry &gone : entries_)
        forget(gone);
    // With stations 1 and 2 before and 1 and 3 now, the state of 2 is cleared and 2 enters left_,
    // so stationLeft() tells that its state is no longer to be published.
    for (const int station : stations_) {
        if (stations.contains(station))
            continue;
        gateway_.clearRetained(StationStateTopic(gateway_.prefix(), station));
        left_.insert(station);
    }
    // A station that a later reload names again may publish its state once more.
    for (const int station : stations)
        left_.remove(station);
    entries_ = next;
    stations_ = stations;
}
