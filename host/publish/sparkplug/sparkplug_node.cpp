/*
 * Runs a Sparkplug edge node on an MQTT link, from the metric table through sessions and spool
 * replay to writes asked for by hosts. The link's events are queued to this object's thread, where
 * session state is kept without a lock; the will callback shares its bdSeq through atomics
 * instead. A connection leads to beginSession, at once or when the primary host reports itself
 * online, and that sends the births and starts the replay. A lost connection or a host going
 * offline leads to endSession, which rewinds the spool. Device commands are checked metric by
 * metric, passed to the write handler, and answered through addResult.
 */
#include "publish/sparkplug/sparkplug_node.h"

#include "publish/mqtt_link.h"
#include "publish/sparkplug/sparkplug_messages.h"
#include "publish/sparkplug/sparkplug_state.h"
#include "publish/spool/spool.h"

#include <QtCore/QDateTime>
#include <QtCore/QMetaObject>

#include <mutex>

namespace {

constexpr int PeriodicMs = 1000;
// How long a clean stop waits for the broker to take the NDEATH.
constexpr std::chrono::milliseconds StopTimeout{2000};
// Sparkplug's will and subscriptions go at QoS 1; its other messages at 0.
constexpr int WillQos = 1;
constexpr int CommandQos = 1;
// Counts writes given to the handler and not yet answered, across all devices together.
constexpr int MaxWritesInFlight = 64;
// The station number holds no slash, so different pairs cannot share a key even if a name has
// slashes: station 3 with "a/b" gives "3/a/b".
QString Key(int station, const QString &name)
{
    return QString::number(station) + QLatin1Char('/') + name;
}

} // namespace

// Write callbacks hold this shared guard instead of relying on the node's lifetime, because a
// write may be answered after the node is gone.
SparkplugNode::SparkplugNode(QObject *parent)
    : QObject(parent), doneGuard_(std::make_shared<LiveGuard<SparkplugNode>>(this))
{
    periodic_.setInterval(PeriodicMs);
    connect(&periodic_, &QTimer::timeout, this, &SparkplugNode::everySecond);
}

SparkplugNode::~SparkplugNode()
{
    // Released first, so that a late write answer does not reach a node that is being torn down.
    doneGuard_->release();
    // stop() can emit liveChanged, which listeners should not receive from an object in its
    // destructor.
    blockSignals(true);
    stop();
}

// Rebuilds the whole metric table and may be called again during a session. It returns the names
// it left out: those with an unknown datatype, a negative station, an empty name, or a station and
// name already declared, where the first one stays.
QStringList SparkplugNode::declareMetrics(const QList<SparkplugMetricDefinition> &declarations,
                                          const QMap<int, QString> &deviceIds)
{
    QStringList untyped;
    const bool again = declared_;
    declared_ = true;
    // Kept because takeOver compares the old devices with the new ones after the tables are
    // cleared.
    const QMap<int, Device> before = devices_;
    metrics_.clear();
    metricByKey_.clear();
    devices_.clear();
    stationByDevice_.clear();
    // Maps a position in the caller's list to a metric index; -1 marks a declaration that was left
    // out.
    byDeclaration_.assign(size_t(declarations.size()), -1);
    for (qsizetype k = 0; k < declarations.size(); ++k) {
        const SparkplugMetricDefinition &declared = declarations[k];
        MetricState m;
        m.declared = declared;
        m.type = sparkplug::DataTypeOf(declared.type, declared.count);
        if (m.type == sparkplug::DataType::Unknown || declared.station < 0 ||
            declared.name.isEmpty() ||
            metricByKey_.contains(Key(declared.station, declared.name))) {
            untyped.append(declared.name);
            continue;
        }
        // metrics_.size() is the index this metric will get, so the append has to stay the last
        // step of the loop.
        byDeclaration_[size_t(k)] = int(metrics_.size());
        // Aliases count accepted metrics only: if the second of three declarations is left out,
        // the third gets VariableAliasBase + 1. A new declaration can therefore move aliases, and
        // the host needs new births to learn them.
        m.alias = sparkplug::VariableAliasBase + quint64(metrics_.size());
        metricByKey_.insert(Key(declared.station, declared.name), int(metrics_.size()));
        Device &d = devices_[declared.station];
        d.station = declared.station;
        d.id = deviceIds.value(declared.station, sparkplug::DeviceIdOf(declared.station));
        d.metrics.append(int(metrics_.size()));
        stationByDevice_.insert(d.id, declared.station);
        metrics_.append(m);
    }
    takeOver(before, again);
    return untyped;
}

// The new devices keep what was known of their stations; in a session, the
// devices that are gone die and the rest are born again at the next scan.
void SparkplugNode::takeOver(const QMap<int, Device> &before, bool inSession)
{
    // State and waiting results are carried over by station even without a session; the born flag
    // is not.
    for (Device &d : devices_) {
        const auto was = before.constFind(d.station);
        if (was != before.constEnd()) {
            d.state = was->state;
            d.results = was->results;
            d.resultsNotKept = was->resultsNotKept;
        }
    }
    if (!inSession || !born_)
        return;
    for (Device d : before) {
        // A station that stays but has a new device id also counts as gone, since the host knows
        // the device by its id.
        const auto now = devices_.constFind(d.station);
        if (d.born && (now == devices_.constEnd() || now->id != d.id))
            deathDevice(d);
    }
    rebirthDue_ = true;
}

bool SparkplugNode::start(const SparkplugOptions &options, Spool *spool, QString *error)
{
    if (link_) {
        *error = QStringLiteral("the Sparkplug node is already started");
        return false;
    }
    // The settings and the password are checked before any member changes, so a refusal here
    // leaves the node as it was.
    if (!CheckSparkplugOptions(options, error))
        return false;
    MqttLinkSettings s;
    if (!ReadMqttPassword(options.broker, &s.password, error))
        return false;
    options_ = options;
    id_ = sparkplug::NodeId{options.group, options.node};
    spool_ = spool;
    // With no primary host named, the host counts as online and a connection alone is enough for a
    // session.
    primaryOnline_ = options.primaryHost.isEmpty();

    s.host = options.broker.host.toUtf8();
    s.port = options.broker.port;
    s.clientId = options.broker.clientId.toUtf8();
    s.tls = options.broker.tls;
    s.caFile = options.broker.caFile.toUtf8();
    s.certFile = options.broker.certFile.toUtf8();
    s.keyFile = options.broker.keyFile.toUtf8();
    s.user = options.broker.user.toUtf8();
    s.willTopic = sparkplug::NodeTopic(id_, "NDEATH").toUtf8();
    s.willRetained = false;
    s.qos = WillQos;
    // Every CONNECT carries the next bdSeq; the NBIRTH of the session that
    // follows names the same one.
    s.willForAttempt = [this] {
        // fetch_add returns the count before adding, so the first attempt uses the counter's
        // starting value, and the remainder wraps it below SeqModulo. The number is stored for
        // onConnected, which runs later as a queued call.
        const int bdSeq = attempts_.fetch_add(1) % sparkplug::SeqModulo;
        attemptBdSeq_.store(bdSeq);
        return deathPayload(bdSeq);
    };

    MqttLinkEvents events;
    // Queuing lets the link's callback return before the node reacts and keeps the events in
    // order. Qt discards queued calls whose receiver has been destroyed.
    events.connected = [this] {
        QMetaObject::invokeMethod(
            this, [this] { onConnected(); }, Qt::QueuedConnection);
    };
    events.disconnected = [this] {
        QMetaObject::invokeMethod(
            this, [this] { onDisconnected(); }, Qt::QueuedConnection);
    };
    events.refused = [this](const QString &why) {
        QMetaObject::invokeMethod(
            this, [this, why] { emit problem(why); }, Qt::QueuedConnection);
    };
    events.message = [this](const QByteArray &topic, const QByteArray &payload, bool retained) {
        QMetaObject::invokeMethod(
            this, [this, topic, payload, retained] { onMessage(topic, payload, retained); },
            Qt::QueuedConnection);
    };
    events.delivered = [this] {
        QMetaObject::invokeMethod(
            this, [this] { onDelivered(); }, Qt::QueuedConnection);
    };
    link_ = std::make_unique<MqttLink>(std::move(events));
    if (!link_->start(s, error)) {
        // start() takes a link that exists as a sign of a running node, so it must go for another
        // attempt to be possible.
        link_.reset();
        return false;
    }
    periodic_.start();
    return true;
}

void SparkplugNode::stop()
{
    if (!link_)
        return;
    periodic_.stop();
    // Remembered before born_ is cleared, because the link's stop still needs it.
    const bool wasBorn = born_;
    born_ = false;
    // A broker discards the will on a clean disconnect, so the death is handed over explicitly,
    // with the bdSeq of the session it ends. Without a birth there is no death to announce, and
    // the topic is empty.
    link_->stop(wasBorn ? sparkplug::NodeTopic(id_, "NDEATH").toUtf8() : QByteArray(),
                deathPayload(bdSeq_), StopTimeout);
    link_.reset();
    if (spool_)
        spool_->flush();
    setLive();
}

QByteArray SparkplugNode::deathPayload(int bdSeq) const
{
    sparkplug::MetricOut m;
    m.name = QLatin1String(sparkplug::BdSeqMetric);
    // The metric goes by name and carries its type, so a host can read it without aliases from a
    // birth.
    m.withAlias = false;
    m.type = sparkplug::DataType::UInt64;
    m.withType = true;
    m.value = bdSeq;
    return sparkplug::EncodePayload(QDateTime::currentMSecsSinceEpoch(), std::nullopt, {m});
}

SparkplugStatistics SparkplugNode::statistics() const
{
    SparkplugStatistics s = stats_;
    s.bdSeq = bdSeq_;
    s.live = live();
    return s;
}

int SparkplugNode::outstanding() const
{
    return link_ ? link_->outstanding() : 0;
}

int SparkplugNode::indexOf(int station, const QString &name) const
{
    return metricByKey_.value(Key(station, name), -1);
}

bool SparkplugNode::send(const QString &topic, const QByteArray &payload)
{
    if (!link_ || !link_->publish(topic.toUtf8(), payload, 0, false))
        return false;
    // Counts messages the link accepted; at QoS 0 that does not prove they arrived.
    ++stats_.messages;
    return true;
}

void SparkplugNode::onConnected()
{
    // A queued call can still arrive after stop() has dropped the link.
    if (!link_)
        return;
    connected_ = true;
    // Taken once per connection, so that the birth and a clean stop name the same number as this
    // connection's will.
    bdSeq_ = attemptBdSeq_.load();
    // Commands and the host's state are asked for before the birth, so that
    // nothing said in reply to it is missed.
    link_->subscribe(sparkplug::NodeCommandTopic(id_).toUtf8(), CommandQos);
    link_->subscribe(sparkplug::DeviceCommandPattern(id_).toUtf8(), CommandQos);
    if (!options_.primaryHost.isEmpty()) {
        primaryOnline_ = false; // until the host says otherwise on this connection
        link_->subscribe(sparkplug::HostStateTopic(options_.primaryHost).toUtf8(), CommandQos);
        return;
    }
    beginSession();
}

void SparkplugNode::onDisconnected()
{
    connected_ = false;
    endSession();
}

// Starts a session, and also serves as the rebirth: called during a running session, it sends the
// births again and counts as another session.
void SparkplugNode::beginSession()
{
    // Both a connection and a host state message lead here, so whichever comes first returns and
    // the later one starts the session.
    if (!connected_ || !primaryOnline_ || !link_)
        return;
    born_ = true;
    rebirthDue_ = false;
    scansInSession_ = 0;
    ++stats_.sessions;
    // Sparkplug wants the node's birth before those of its devices.
    birthNode();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (Device &d : devices_) {
        d.born = false;
        // Devices in another state stay unborn in this loop.
        if (d.state == QLatin1String("online"))
            birthDevice(d, now);
    }
    replaying_ = spool_ && spool_->hasPending();
    drain();
    setLive();
}

void SparkplugNode::endSession()
{
    born_ = false;
    replaying_ = false;
    for (Device &d : devices_)
        d.born = false;
    // What was handed out and not written goes again in the next session.
    if (spool_)
        spool_->rewind();
    setLive();
}

void SparkplugNode::setLive()
{
    if (live() == wasLive_)
        return;
    // Updated before the signal, so a listener that calls back into the node does not set off the
    // same change again.
    wasLive_ = live();
    emit liveChanged(wasLive_);
}

void SparkplugNode::onDelivered()
{
    // The spool is committed only once nothing is outstanding on the link. Messages still under
    // way stay uncommitted, and endSession can rewind to them.
    if (!replaying_ || !link_ || link_->outstanding() > 0)
        return;
    // beginSession sets replaying_ only when there is a spool, so the pointer is not tested again.
    spool_->commit();
    drain();
}

void SparkplugNode::everySecond()
{
    if (spool_) {
        spool_->tick();
        if (spool_->statistics().dropped != reportedDropped_ && born_)
            sendNodeData();
    }
    // Replay also moves on from here when no delivery event arrives, provided the link has nothing
    // outstanding.
    if (replaying_)
        onDelivered();
}

void SparkplugNode::onMessage(const QByteArray &topicBytes, const QByteArray &payload,
                              bool retained)
{
    // A topic that matches none of the three is ignored. The retained flag is passed on for device
    // commands only; a host state counts whether retained or not.
    const QString topic = QString::fromUtf8(topicBytes);
    QString device;
    if (!options_.primaryHost.isEmpty() && topic == sparkplug::HostStateTopic(options_.primaryHost))
        onHostState(payload);
    else if (topic == sparkplug::NodeCommandTopic(id_))
        onNodeCommand(payload);
    else if (sparkplug::ParseDeviceCommandTopic(id_, topic, &device))
        onDeviceCommand(device, payload, retained);
}

void SparkplugNode::onHostState(const QByteArray &payload)
{
    sparkplug::HostState state;
    QString why;
    if (!sparkplug::ParseHostState(payload, &state, &why)) {
        emit problem(QStringLiteral("primary host %1: %2").arg(options_.primaryHost, why));
        return;
    }
    // An equal timestamp still passes, and has to: onConnected resets primaryOnline_ but not
    // lastStateMs_, so after a reconnect the host's unchanged state may arrive again. With 5000 as
    // the last one, 4999 is dropped and 5000 is taken.
    if (state.timestampMs < lastStateMs_)
        return; // older than what the host said last: a stale message
    lastStateMs_ = state.timestampMs;
    // A repeated state stops here; otherwise each repeated "online" would send all births again.
    if (state.online == primaryOnline_)
        return;
    // Set before beginSession, which returns at once while the host counts as offline.
    primaryOnline_ = state.online;
    if (state.online)
        beginSession();
    else
        endSession();
}

void SparkplugNode::onNodeCommand(const QByteArray &payload)
{
    QList<sparkplug::CommandMetric> metrics;
    QString why;
    if (!sparkplug::DecodeCommand(payload, &metrics, &why)) {
        emit problem(QStringLiteral("NCMD: %1").arg(why));
        return;
    }
    for (const sparkplug::CommandMetric &m : metrics) {
        const bool rebirth =
            m.name == QLatin1String(sparkplug::RebirthMetric) ||
            (m.name.isEmpty() && m.withAlias && m.alias == sparkplug::RebirthAlias);
        // Only a Boolean true asks for a rebirth; false, or a number 1, does nothing.
        if (rebirth && m.value.kind == sparkplug::CommandValue::Kind::Boolean && m.value.boolean &&
            born_) {
            beginSession();
            // One rebirth answers the whole command, however many of its metrics ask for it.
            return;
        }
    }
}

void SparkplugNode::onDeviceCommand(const QString &device, const QByteArray &payload, bool retained)
{
    const auto station = stationByDevice_.constFind(device);
    if (station == stationByDevice_.constEnd())
        return; // not one of ours: nowhere to report
    QList<sparkplug::CommandMetric> metrics;
    QString why;
    if (!sparkplug::DecodeCommand(payload, &metrics, &why)) {
        ++stats_.writesRefused;
        addResult(*station, QStringLiteral("refused: %1").arg(why));
        return;
    }
    const Device &d = devices_[*station];
    for (const sparkplug::CommandMetric &c : metrics) {
        int index = -1;
        // Only this device's metrics are searched, so an alias belonging to another device is
        // refused as "no such metric".
        for (int i : d.metrics) {
            if ((c.withAlias && metrics_[i].alias == c.alias) ||
                (!c.name.isEmpty() && metrics_[i].declared.name == c.name))
                index = i;
        }
        const QString name =
            index >= 0 ? metrics_[index].declared.name
                       : (c.name.isEmpty() ? QStringLiteral("alias %1").arg(c.alias) : c.name);
        QJsonValue value;
        // Every path sets why or clears it, so a reason left from the previous metric cannot spill
        // over; an empty why means the write goes ahead.
        if (index < 0)
            why = QStringLiteral("no such metric");
        else if (!options_.writesAllowed || !handler_)
            why = QStringLiteral("this node takes no writes");
        else if (retained)
            why = QStringLiteral("a retained command is not carried out");
        else if (writesInFlight_ >= MaxWritesInFlight)
            why = QStringLiteral("too many writes waiting");
        else if (sparkplug::WriteValueOf(c.value, metrics_[index].type,
                                         metrics_[index].declared.count, &value, &why))
            why.clear();
        // A refusal ends this metric only, and the rest of the command is still handled.
        if (!why.isEmpty()) {
            ++stats_.writesRefused;
            addResult(*station, QStringLiteral("%1: refused: %2").arg(name, why));
            continue;
        }
        // Lowered again when the handler answers, so a write that is never answered keeps its
        // place among the 64.
        ++writesInFlight_;
        auto guard = doneGuard_;
        // Shared by all copies of the callback, so a second answer to the same write cannot lower
        // the counter twice.
        auto answered = std::make_shared<std::once_flag>();
        // Copied out because a new declareMetrics before the answer would invalidate the iterator.
        const int at = *station;
        handler_(at, name, value, [guard, answered, at, name](bool ok, const QString &reason) {
            std::call_once(*answered, [&] {
                guard->withOwner([&](SparkplugNode *node) {
                    const QString text = ok ? name + QStringLiteral(": ok")
                                            : QStringLiteral("%1: %2").arg(name, reason);
                    // The handler may answer from another thread, so the counter and the results
                    // are changed in a call queued to the node's own thread.
                    QMetaObject::invokeMethod(
                        node,
                        [node, at, text] {
                            --node->writesInFlight_;
                            node->addResult(at, text);
                        },
                        Qt::QueuedConnection);
                });
            });
        });
    }
}

void SparkplugNode::addResult(int station, const QString &text)
{
    Device &d = devices_[station];
    // The earliest results are kept: once MaxWaitingResults are waiting, a new one is counted but
    // its text is lost.
    if (d.results.size() < sparkplug::MaxWaitingResults) {
        d.results.append(text);
        return;
    }
    // Counted twice on purpose: per device here, and for the whole node in the statistics.
    ++d.resultsNotKept;
    ++stats_.resultsNotKept;
}
