#include "publish/mqtt_gateway.h"

#include "publish/mqtt_link.h"
#include "publish/mqtt_payloads.h"
#include "publish/mqtt_topics.h"

#include <QtCore/QDateTime>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <mutex>
#include <thread>

namespace {

const QByteArray Online("online");
const QByteArray Offline("offline");
constexpr int PeriodicCheckMs = 1000;
// How long a clean stop waits for the broker to take the last "offline".
constexpr std::chrono::milliseconds StopTimeout{2000};
// While a clean stop waits for the broker to take what is queued.
constexpr std::chrono::milliseconds DrainPoll{2};

// A dropped write result is said at most this often.
constexpr qint64 ResultDropSayEveryMs = 60000;
constexpr int ShownTopicChars = 200;

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

qint64 MqttGateway::ResultBytes(const Result &r)
{
    return qint64(r.topic.size()) * qint64(sizeof(QChar)) + r.payload.size();
}

MqttGateway::MqttGateway(QObject *parent)
    : QObject(parent), doneGuard_(std::make_shared<LiveGuard<MqttGateway>>(this))
{
    periodic_.setInterval(PeriodicCheckMs);
    connect(&periodic_, &QTimer::timeout, this, &MqttGateway::republishDue);
}

MqttGateway::~MqttGateway()
{
    doneGuard_->release();
    // No signal from a destructor: whoever listens may be gone already.
    blockSignals(true);
    stop();
}

bool MqttGateway::start(const MqttOptions &options, QString *error)
{
    if (link_) {
        *error = QStringLiteral("the MQTT gateway is already started");
        return false;
    }
    if (!CheckMqttOptions(options, error))
        return false;
    MqttLinkSettings s;
    if (!ReadMqttPassword(options, &s.password, error))
        return false;
    options_ = options;
    s.host = options.host.toUtf8();
    s.port = options.port;
    s.clientId = options.clientId.toUtf8();
    s.tls = options.tls;
    s.caFile = options.caFile.toUtf8();
    s.certFile = options.certFile.toUtf8();
    s.keyFile = options.keyFile.toUtf8();
    s.user = options.user.toUtf8();
    s.willTopic = StateTopic(options.prefix).toUtf8();
    s.willPayload = Offline;
    s.qos = options.qos;

    // Each event is queued to this thread; the link is joined before this
    // object goes, so no event outlives it.
    MqttLinkEvents events;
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
            this, [this] { flush(); }, Qt::QueuedConnection);
    };

    // A gateway started again begins from nothing: the tool feeds it anew.
    entries_.clear();
    stationTopics_.clear();
    valueTopics_.clear();
    ownTopics_.clear();
    queue_.clear();
    results_.clear();
    waitingResults_ = 0;
    resultBytes_ = 0;
    put(StateTopic(options_.prefix), Online, true, false);
    link_ = std::make_unique<MqttLink>(std::move(events));
    if (!link_->start(s, error)) {
        link_.reset();
        return false;
    }
    periodic_.start();
    return true;
}

void MqttGateway::stop()
{
    if (!link_)
        return;
    periodic_.stop();
    // Nothing will refresh these any more: a consumer reading the retained
    // messages later must not take them for live.
    markStopped();
    drain(NowMs() + StopTimeout.count());
    ready_ = false;
    link_->stop(StateTopic(options_.prefix).toUtf8(), Offline, StopTimeout);
    link_.reset();
    const bool wasConnected = everConnected_;
    everConnected_ = false;
    if (wasConnected)
        emit connectionChanged(false);
}

void MqttGateway::markStopped()
{
    for (const QString &topic : stationTopics_) {
        if (entries_[topic].payload != Offline)
            put(topic, Offline, true, false);
    }
    for (const QString &topic : valueTopics_) {
        Entry &e = entries_[topic];
        if (e.quality != QLatin1String("good"))
            continue;
        PublishedValue stale;
        stale.value = e.value;
        stale.quality = QStringLiteral("stale");
        stale.time = e.time;
        stale.device = e.device;
        e.quality = stale.quality;
        e.payload = ValuePayload(stale);
        if (!e.pending)
            enqueue(topic, e);
    }
}

void MqttGateway::drain(qint64 untilMs)
{
    flush();
    while (!queue_.empty() && ready_ && link_->isUp() && NowMs() < untilMs) {
        std::this_thread::sleep_for(DrainPoll);
        flush();
    }
}

bool MqttGateway::isConnected() const
{
    return ready_ && link_ && link_->isUp();
}

MqttStatistics MqttGateway::statistics() const
{
    MqttStatistics s = stats_;
    s.waiting = 0;
    s.resultsWaiting = int(results_.size());
    for (const Entry &e : entries_)
        s.waiting += e.pending ? 1 : 0;
    return s;
}

bool MqttGateway::publishValue(const PublishedValue &v, bool force)
{
    if (!link_ || v.station < mqtt::MinStation || v.station > mqtt::MaxStation || v.name.isEmpty())
        return false;
    const QString topic = ValueTopic(options_.prefix, v.station, v.name);
    auto it = entries_.find(topic);
    if (it == entries_.end()) {
        // The result topic is the longest the gateway makes for a variable.
        if (ResultTopic(options_.prefix, v.station, v.name).toUtf8().size() > mqtt::MaxTopicBytes)
            return false;
        it = entries_.insert(topic, Entry());
        valueTopics_.append(topic);
        it->value =
            QJsonValue(QJsonValue::Undefined); // so that a first null still counts as a change
    }
    const bool changed = force || it->value != v.value || it->quality != v.quality;
    it->value = v.value;
    it->quality = v.quality;
    it->time = v.time;
    it->device = v.device;
    // The latest time goes out with the next periodic send even when only
    // the time moved on.
    it->payload = ValuePayload(v);
    if (changed) {
        if (it->pending)
            ++stats_.superseded;
        else
            enqueue(topic, *it);
        flush();
    }
    return true;
}

void MqttGateway::publishStation(const PublishedStation &s)
{
    if (!link_ || s.station < mqtt::MinStation || s.station > mqtt::MaxStation)
        return;
    const QString topic = StationStateTopic(options_.prefix, s.station);
    if (!entries_.contains(topic))
        stationTopics_.append(topic);
    const QByteArray payload = s.state.toUtf8();
    auto it = entries_.find(topic);
    if (it != entries_.end() && it->payload == payload)
        return;
    put(topic, payload, true, false);
}

void MqttGateway::publishRetained(const QString &topic, const QByteArray &payload)
{
    if (!link_ || topic.toUtf8().size() > mqtt::MaxTopicBytes)
        return;
    auto it = entries_.find(topic);
    if (it != entries_.end() && it->payload == payload && !it->once)
        return;
    if (!ownTopics_.contains(topic))
        ownTopics_.append(topic);
    put(topic, payload, true, false);
}

void MqttGateway::clearRetained(const QString &topic)
{
    if (!link_)
        return;
    valueTopics_.removeAll(topic);
    stationTopics_.removeAll(topic);
    ownTopics_.removeAll(topic);
    auto it = entries_.find(topic);
    if (it == entries_.end() || !it->once)
        ++waitingResults_; // sent once, as a write result is
    put(topic, QByteArray(), true, true);
}

void MqttGateway::put(const QString &topic, const QByteArray &payload, bool retained, bool once)
{
    Entry &e = entries_[topic];
    if (e.pending)
        ++stats_.superseded;
    else
        enqueue(topic, e);
    e.payload = payload;
    e.retained = retained;
    e.once = once;
    flush();
}

void MqttGateway::enqueue(const QString &topic, Entry &entry)
{
    entry.pending = true;
    queue_.push_back(topic);
}

void MqttGateway::flush()
{
    if (replaying_ && !sendHistory())
        return; // the outage's history first, then the latest of everything
    // Not before onConnected has run: what went out in between would go out
    // again with everything else. Write results first, in the order the
    // writes ended: each answers one command and none replaces another.
    while (!results_.empty() && ready_ && link_->isUp() &&
           link_->outstanding() < mqtt::MaxOutstanding) {
        const Result r = results_.front();
        const bool sent = link_->publish(r.topic.toUtf8(), r.payload, options_.qos, false);
        if (!sent && !link_->isUp())
            break;
        results_.pop_front();
        resultBytes_ -= ResultBytes(r);
        if (sent) {
            ++stats_.published;
            ++stats_.results;
        } else {
            dropResult(r.topic, "the MQTT library refused it");
        }
    }
    while (!queue_.empty() && ready_ && link_->isUp() &&
           link_->outstanding() < mqtt::MaxOutstanding) {
        const QString topic = queue_.front();
        auto it = entries_.find(topic);
        if (it == entries_.end() || !it->pending) {
            queue_.pop_front();
            continue;
        }
        const bool sent = link_->publish(topic.toUtf8(), it->payload, options_.qos, it->retained);
        if (!sent && !link_->isUp())
            break; // the link went down meanwhile: it stays first in line
        queue_.pop_front();
        if (!sent) {
            // Refused by the library itself (not the link): sending it again
            // would stall everything behind it.
            ++stats_.superseded;
            emit problem(QStringLiteral("a message to %1 could not be sent").arg(topic));
        } else {
            ++stats_.published;
        }
        if (it->once) {
            --waitingResults_;
            entries_.erase(it);
            continue;
        }
        it->pending = false;
        it->sentAtMs = NowMs();
    }
}

bool MqttGateway::sendHistory()
{
    QString topic;
    QByteArray payload;
    while (ready_ && link_->isUp() && link_->outstanding() < mqtt::MaxOutstanding) {
        if (!history_.next(&topic, &payload)) {
            if (link_->outstanding() > 0)
                return false; // the next delivery ends it
            history_.commit();
            replaying_ = false;
            return true;
        }
        if (!link_->publish(topic.toUtf8(), payload, options_.qos, false)) {
            if (!link_->isUp())
                return false; // the rewind at the disconnect sends it again
            emit problem(QStringLiteral("a message to %1 could not be sent").arg(topic));
            continue;
        }
        ++stats_.published;
    }
    return false;
}

void MqttGateway::onConnected()
{
    if (!link_)
        return;
    if (everConnected_)
        ++stats_.reconnects;
    everConnected_ = true;
    ready_ = true;
    // The session is clean: the subscription is made again on every connect.
    if (options_.writesAllowed)
        link_->subscribe(SetPattern(options_.prefix).toUtf8(), options_.qos);
    // Everything again, the tool's own state first: the broker may have
    // restarted without its retained messages, or published our last will.
    queue_.clear();
    QStringList order;
    order << StateTopic(options_.prefix) << stationTopics_ << valueTopics_ << ownTopics_;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->once)
            order << it.key();
    }
    for (const QString &topic : order) {
        auto it = entries_.find(topic);
        if (it != entries_.end())
            enqueue(topic, *it);
    }
    replaying_ = bool(history_.next);
    emit connectionChanged(true);
    flush();
}

void MqttGateway::onDisconnected()
{
    ready_ = false;
    if (replaying_)
        history_.rewind();
    replaying_ = false;
    emit connectionChanged(false);
}

void MqttGateway::republishDue()
{
    const qint64 now = NowMs();
    const qint64 everyMs = qint64(options_.everySeconds) * 1000;
    for (const QString &topic : callerResends_ ? QStringList() : valueTopics_) {
        Entry &e = entries_[topic];
        if (!e.pending && now - e.sentAtMs >= everyMs)
            enqueue(topic, e);
    }
    flush();
}

void MqttGateway::onMessage(const QByteArray &topicBytes, const QByteArray &payload, bool retained)
{
    int station = 0;
    QString name;
    if (!options_.writesAllowed)
        return;
    const QString topic = QString::fromUtf8(topicBytes);
    switch (ClassifySetTopic(options_.prefix, topic, &station, &name)) {
    case SetTopicKind::Other:
        return; // not a set topic of ours: there is no result topic to answer on
    case SetTopicKind::Alias:
        ++stats_.commands;
        ++stats_.writesRefused;
        return answerOn(ResultTopicOf(topic), false,
                        QStringLiteral("refused: not the topic of a variable (a station in "
                                       "plain digits, a name escaped only where it must be)"));
    case SetTopicKind::Canonical:
        ++stats_.commands;
        break;
    }
    QJsonValue value;
    QString reason;
    if (retained) {
        // A retained command would be carried out again on every reconnect.
        reason = QStringLiteral("refused: a retained write command is not carried out");
    } else if (!handler_) {
        reason = QStringLiteral("refused: this line takes no writes");
    } else if (writesInFlight_ >= mqtt::MaxWritesInFlight) {
        reason = QStringLiteral("refused: too many writes waiting");
    } else if (ParseWritePayload(payload, &value, &reason)) {
        ++writesInFlight_;
        auto guard = doneGuard_;
        auto answered = std::make_shared<std::once_flag>();
        handler_(station, name, value,
                 [guard, answered, station, name](bool ok, const QString &why) {
                     std::call_once(*answered, [&] {
                         guard->withOwner([&](MqttGateway *g) {
                             QMetaObject::invokeMethod(
                                 g,
                                 [g, station, name, ok, why] {
                                     --g->writesInFlight_;
                                     g->answer(station, name, ok, why);
                                 },
                                 Qt::QueuedConnection);
                         });
                     });
                 });
        return;
    }
    ++stats_.writesRefused;
    answer(station, name, false, reason);
}

void MqttGateway::answer(int station, const QString &name, bool ok, const QString &reason)
{
    if (!link_)
        return;
    answerOn(ResultTopic(options_.prefix, station, name), ok, reason);
}

void MqttGateway::answerOn(const QString &topic, bool ok, const QString &reason)
{
    if (!link_)
        return;
    // A command on a topic at the protocol's limit has no room for its answer.
    if (topic.toUtf8().size() > mqtt::MaxTopicBytes)
        return dropResult(topic, "its topic would be longer than MQTT allows");
    Result r{topic,
             ResultPayload(ok, ok || !reason.isEmpty() ? reason : QStringLiteral("refused"))};
    if (resultBytes_ + ResultBytes(r) > mqtt::MaxWaitingResultBytes)
        return dropResult(topic, "too many results waiting for the broker");
    resultBytes_ += ResultBytes(r);
    results_.push_back(std::move(r));
    flush();
}

// A command left without its result is never silent: counted, and said on
// standard error at most once a minute (a flood must not flood the log).
void MqttGateway::dropResult(const QString &topic, const char *why)
{
    ++stats_.resultsDropped;
    const qint64 now = NowMs();
    if (stats_.resultsDropped > 1 && now - dropSaidMs_ < ResultDropSayEveryMs)
        return;
    dropSaidMs_ = now;
    // The topic came from a client of the broker: only its start is said.
    const QString shown = topic.size() > ShownTopicChars
                              ? topic.left(ShownTopicChars) + QStringLiteral("...")
                              : topic;
    emit problem(QStringLiteral("the result of a write to %1 was not sent (%2); %3 dropped so far")
                     .arg(shown, QLatin1String(why))
                     .arg(stats_.resultsDropped));
}
