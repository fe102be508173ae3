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
const QByteArray GoodQuality("good\"");
const QByteArray StaleQuality("stale\"");
constexpr int PeriodicCheckMs = 1000;
// How long a clean stop waits for the broker to take the last "offline",
// and, before it, for the broker to take any more of the stale values.
constexpr std::chrono::milliseconds StopTimeout{2000};
// The longest a clean stop sends stale values while the broker keeps taking
// them (100 000 of them take about a second), well within the time a service
// manager gives a stop.
constexpr std::chrono::milliseconds MaxDrain{30000};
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
    // One flush for any number of deliveries that came meanwhile, and none
    // before half of what is outstanding is taken: a burst of messages goes
    // out in batches, not in a wake-up of this thread per message taken.
    // (The link is made before its thread starts and goes after it ends.)
    events.delivered = [this] {
        if (link_->outstanding() > mqtt::MaxOutstanding / 2 || flushPosted_.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                flushPosted_.store(false);
                flush();
            },
            Qt::QueuedConnection);
    };

    // A gateway started again begins from nothing: the tool feeds it anew.
    entries_.clear();
    stationTopics_.clear();
    valueTopics_.clear();
    ownTopics_.clear();
    queue_.clear();
    results_.clear();
    waitingResults_ = 0;
    waiting_ = 0;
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
    drain();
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
    stationTopics_.forEach([this](const QString &topic) {
        if (entries_[topic].payload != Offline)
            put(topic, Offline, true, false);
    });
    // The quality is the only part of the payload that changes: the rest,
    // the time of the last good read included, stays what it was.
    valueTopics_.forEach([this](const QString &topic) {
        Entry &e = entries_[topic];
        if (e.qualityAt < 0 || e.payload.mid(e.qualityAt, GoodQuality.size()) != GoodQuality)
            return;
        e.payload = e.payload.left(e.qualityAt) + StaleQuality +
                    e.payload.mid(e.qualityAt + GoodQuality.size());
        if (!e.pending)
            enqueue(topic, e);
    });
}

void MqttGateway::drain()
{
    // Given up only when the broker takes nothing for a while: a large
    // plant's stale values take longer than a fixed wait, and each one left
    // unsent would stay retained as good.
    const qint64 untilMs = NowMs() + MaxDrain.count();
    qint64 lastTakenMs = NowMs();
    quint64 taken = stats_.published;
    flush();
    while (!queue_.empty() && ready_ && link_->isUp() && NowMs() < untilMs &&
           NowMs() - lastTakenMs < StopTimeout.count()) {
        std::this_thread::sleep_for(DrainPoll);
        flush();
        if (stats_.published != taken) {
            taken = stats_.published;
            lastTakenMs = NowMs();
        }
    }
}

bool MqttGateway::isConnected() const
{
    return ready_ && link_ && link_->isUp();
}

int MqttGateway::outstanding() const
{
    return link_ ? link_->outstanding() : 0;
}

MqttStatistics MqttGateway::statistics() const
{
    MqttStatistics s = stats_;
    s.waiting = waiting_;
    s.resultsWaiting = int(results_.size());
    return s;
}

bool MqttGateway::publishValue(const PublishedValue &v, bool force)
{
    if (!link_ || v.station < mqtt::MinStation || v.station > mqtt::MaxStation || v.name.isEmpty())
        return false;
    const QString topic = ValueTopic(options_.prefix, v.station, v.name);
    const QByteArray payload = ValuePayload(v);
    const auto it = entries_.constFind(topic);
    // A first value counts as a change, even a null one.
    const QByteArray sameAs = ValueJsonText(v.value) + '\n' + v.quality.toUtf8();
    const bool changed = force || it == entries_.constEnd() || it->sameAs != sameAs;
    // The latest time goes out with the next periodic send even when only
    // the time moved on.
    if (!publishValuePayload(topic, payload, ValuePayloadPartsOf(v.unit, v.device).head.size(),
                             changed ? Send::Always : Send::Keep))
        return false;
    entries_[topic].sameAs = sameAs;
    return true;
}

bool MqttGateway::publishValuePayload(const QString &topic, const QByteArray &payload,
                                      int qualityAt, Send send)
{
    if (!link_)
        return false;
    auto it = entries_.find(topic);
    if (it == entries_.end()) {
        const QByteArray bytes = topic.toUtf8();
        // The result topic is the longest the gateway makes for a variable.
        if (ResultTopicOf(topic + QStringLiteral("/set")).toUtf8().size() > mqtt::MaxTopicBytes)
            return false;
        it = entries_.insert(topic, Entry());
        it->topic = bytes;
        valueTopics_.add(topic);
    } else if (it->once) {
        // Cleared and not gone out yet, and the line's again (a reload that
        // brought the variable back): its value replaces the empty message.
        it->once = false;
        it->retained = true;
        --waitingResults_;
        valueTopics_.add(topic);
    }
    const bool news = send == Send::Always || (send == Send::IfNew && it->payload != payload);
    it->payload = payload;
    it->qualityAt = qualityAt;
    if (news) {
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
    stationTopics_.add(topic);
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
    ownTopics_.add(topic);
    put(topic, payload, true, false);
}

void MqttGateway::clearRetained(const QString &topic)
{
    if (!link_)
        return;
    valueTopics_.remove(topic);
    stationTopics_.remove(topic);
    ownTopics_.remove(topic);
    auto it = entries_.find(topic);
    if (it == entries_.end() || !it->once)
        ++waitingResults_; // sent once, as a write result is
    put(topic, QByteArray(), true, true);
}

MqttGateway::Entry &MqttGateway::entryOf(const QString &topic)
{
    Entry &e = entries_[topic];
    if (e.topic.isEmpty())
        e.topic = topic.toUtf8();
    return e;
}

void MqttGateway::put(const QString &topic, const QByteArray &payload, bool retained, bool once)
{
    Entry &e = entryOf(topic);
    if (e.pending)
        ++stats_.superseded;
    else
        enqueue(topic, e);
    e.payload = payload;
    e.qualityAt = -1;
    e.retained = retained;
    e.once = once;
    flush();
}

void MqttGateway::enqueue(const QString &topic, Entry &entry)
{
    if (!entry.pending)
        ++waiting_;
    entry.pending = true;
    queue_.push_back(topic);
}

void MqttGateway::TopicOrder::add(const QString &topic)
{
    if (at_.contains(topic))
        return;
    at_.insert(topic, topics_.size());
    topics_.push_back(topic);
}

void MqttGateway::TopicOrder::remove(const QString &topic)
{
    const auto it = at_.find(topic);
    if (it == at_.end())
        return;
    topics_[it.value()] = QString();
    at_.erase(it);
    // Compacted once half of it is gaps: a reload that takes many topics
    // away costs a pass, not one per topic.
    if (at_.size() * 2 >= qsizetype(topics_.size()))
        return;
    std::vector<QString> kept;
    kept.reserve(size_t(at_.size()));
    for (QString &t : topics_) {
        if (!t.isNull()) {
            at_[t] = kept.size();
            kept.push_back(std::move(t));
        }
    }
    topics_ = std::move(kept);
}

void MqttGateway::TopicOrder::clear()
{
    topics_.clear();
    at_.clear();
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
        const bool sent = link_->publish(it->topic, it->payload, options_.qos, it->retained);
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
        --waiting_;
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
    const auto again = [this](const QString &topic) {
        auto it = entries_.find(topic);
        if (it != entries_.end())
            enqueue(topic, *it);
    };
    again(StateTopic(options_.prefix));
    stationTopics_.forEach(again);
    valueTopics_.forEach(again);
    ownTopics_.forEach(again);
    QStringList cleared;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->once)
            cleared << it.key();
    }
    for (const QString &topic : cleared)
        again(topic);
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
    if (!callerResends_) {
        valueTopics_.forEach([&](const QString &topic) {
            Entry &e = entries_[topic];
            if (!e.pending && now - e.sentAtMs >= everyMs)
                enqueue(topic, e);
        });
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
