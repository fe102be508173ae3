#include "app/mqtt_sink.h"

#include "app/published_of.h"
#include "publish/mqtt_payloads.h"
#include "publish/mqtt_topics.h"
#include "publish/spool/spooled_scan.h"
#include "views/view_text.h"

#include <QtCore/QJsonArray>

#include <cmath>

namespace {

// Whole numbers below this are exact in a double and go out as integers
// (2^53), so that an integer register never sees "1e+06".
constexpr double ExactIntegerLimit = 9007199254740992.0;
constexpr int DoubleDigits = 17; // enough to give back the very double
constexpr qint64 MsPerSecond = 1000;

QString NumberText(double v)
{
    if (v == std::floor(v) && std::fabs(v) < ExactIntegerLimit)
        return QString::number(qint64(v));
    return QString::number(v, 'g', DoubleDigits);
}

QString ScalarText(const QJsonValue &v)
{
    if (v.isBool())
        return QLatin1String(v.toBool() ? "true" : "false");
    return NumberText(v.toDouble());
}

// The variable of that name at that station, or the reason there is none:
// a set topic names both, and a write must not land on a namesake.
bool AtStation(const QList<orvex::VariableSpec> &variables, int station, const QString &name,
               QString *why)
{
    for (const orvex::VariableSpec &v : variables) {
        if (v.name == name) {
            if (v.station == station)
                return true;
            *why = QStringLiteral("\"%1\" is a variable of station %2, not %3")
                       .arg(name)
                       .arg(v.station)
                       .arg(station);
            return false;
        }
    }
    *why = QStringLiteral("no variable named \"%1\"").arg(name);
    return false;
}

// The outcome in words, led by what became of the write ("refused",
// "given up") unless the kit's text already says so.
QString OutcomeReason(const orvex::RequestOutcome &r)
{
    const QString lead = QLatin1String(r.status == orvex::RequestStatus::Refused      ? "refused"
                                       : r.status == orvex::RequestStatus::GivenUp    ? "given up"
                                       : r.status == orvex::RequestStatus::Superseded ? "superseded"
                                                                                      : "");
    if (lead.isEmpty() || r.text.startsWith(lead))
        return r.text;
    return lead + QStringLiteral(": ") + r.text;
}

} // namespace

QString WriteValueText(const QJsonValue &value)
{
    if (!value.isArray())
        return ScalarText(value);
    QStringList parts;
    for (const QJsonValue &v : value.toArray())
        parts.append(ScalarText(v));
    return parts.join(QLatin1Char(','));
}

MqttSink::MqttSink(orvex::LineHost &host) : host_(host), filter_(host)
{
    QObject::connect(&gateway_, &MqttGateway::problem, &gateway_, [](const QString &message) {
        Say(stderr, QStringLiteral("mqtt: %1").arg(message));
    });
}

bool MqttSink::start(const MqttOptions &options, const QString &lineName, QString *error,
                     const std::optional<SpoolSettings> &spool)
{
    std::optional<DiscoveryScope> scope;
    if (!options.discoveryPrefix.isEmpty())
        scope = DiscoveryScope{options.discoveryPrefix, options.prefix, lineName,
                               options.writesAllowed};
    catalog_ = std::make_unique<MqttCatalog>(gateway_, host_, scope);
    if (spool) {
        spool_ = std::make_unique<Spool>([](const QString &notice) { Say(stderr, notice); });
        if (!spool_->open(*spool, error)) {
            error->prepend(QStringLiteral("--spool: "));
            return false;
        }
        Spool *s = spool_.get();
        QObject::connect(&spoolSync_, &QTimer::timeout, &spoolSync_, [s] { s->tick(); });
        spoolSync_.start(spool::SyncIntervalMs);
        gateway_.setHistory(MqttHistory{
            [this](QString *topic, QByteArray *payload) { return nextHistory(topic, payload); },
            [s] { s->commit(); },
            [this, s] {
                history_.clear();
                s->rewind();
            }});
    }
    if (options.writesAllowed) {
        gateway_.setWriteHandler(
            [this](int station, const QString &name, const QJsonValue &value,
                   MqttGateway::WriteDone done) { onWrite(station, name, value, done); });
    }
    changes_ = PublishedChanges(qint64(options.everySeconds) * MsPerSecond);
    slots_ = MqttValueSlots(options.prefix);
    gateway_.setValueResendsByCaller(true);
    if (!gateway_.start(options, error)) {
        error->prepend(QStringLiteral("--mqtt: "));
        return false;
    }
    return true;
}

void MqttSink::onSnapshot(const orvex::Snapshot &s)
{
    catalog_->update(s);
    for (const orvex::StationHealth &h : s.stations) {
        if (!catalog_->stationLeft(h.station))
            gateway_.publishStation(PublishedStationOf(h));
    }
    // What the variables' publishing rules let out; the spool keeps the same.
    QVector<bool> due;
    const orvex::Snapshot published = filter_.filtered(s, &due);
    slots_.follow(published);
    MqttValueSlots::Times times;
    QList<PublishedValue> spooled;
    const auto publish = [&](int i, MqttGateway::Send send) {
        const orvex::VariableSnapshot &v = published.variables.at(i);
        const MqttValueSlots::Slot &slot = slots_.at(i);
        if (spool_ && send != MqttGateway::Send::Keep)
            spooled.append(PublishedValueOf(published, v));
        // The gateway refuses only a name too long for a topic: said once.
        if ((!slot.publishable ||
             !gateway_.publishValuePayload(slot.topic, slots_.payload(i, v, &times),
                                           slot.parts.head.size(), send)) &&
            !unpublished_.contains(v.name)) {
            unpublished_.insert(v.name);
            Say(stderr, QStringLiteral("mqtt: \"%1\" is not published: its topic would be too long")
                            .arg(v.name));
        }
    };
    const auto sendOf = [](PublishedChanges::Send what) {
        return what == PublishedChanges::Send::Resend ? MqttGateway::Send::Always
                                                      : MqttGateway::Send::IfNew;
    };
    // Only what changed since it was last sent (or is due again) is made.
    // The last snapshot of a run gives the gateway every value's latest time
    // besides (it sends only what changed): what stays with the broker once
    // the tool is gone names the last good read of each.
    if (s.trigger == orvex::Snapshot::Trigger::Final) {
        std::vector<MqttGateway::Send> sends(size_t(published.variables.size()),
                                             MqttGateway::Send::Keep);
        changes_.forEach(published, &due, [&](int i, PublishedChanges::Send what) {
            sends[size_t(i)] = sendOf(what);
        });
        for (int i = 0; i < int(published.variables.size()); ++i)
            publish(i, sends[size_t(i)]);
    } else {
        changes_.forEach(published, &due,
                         [&](int i, PublishedChanges::Send what) { publish(i, sendOf(what)); });
    }
    if (spool_)
        spoolChanges(published, spooled);
}

// Changes while the broker is away, or its history is still going out, go to
// the spool; the gateway keeps the latest of each topic besides.
void MqttSink::spoolChanges(const orvex::Snapshot &s, const QList<PublishedValue> &values)
{
    const bool away = !gateway_.isConnected() || gateway_.isReplaying();
    SpooledScan scan;
    scan.timeMs = s.wallClockMs;
    for (const PublishedValue &v : values) {
        const QString topic = ValueTopic(gateway_.prefix(), v.station, v.name);
        const QPair<QJsonValue, QString> now(v.value, v.quality);
        const auto it = seen_.constFind(topic);
        const bool changed = it == seen_.constEnd() || *it != now;
        seen_.insert(topic, now);
        if (away && changed)
            scan.values.append(SpooledValue{v.station, v.name, v.value, v.quality,
                                            v.time.isValid() ? v.time.toMSecsSinceEpoch() : 0});
    }
    if (!scan.values.isEmpty())
        spool_->append(EncodeSpooledScan(scan));
}

// One value of the spool after another, each as its topic's payload marked
// historical, with the time of the reply that carried it.
bool MqttSink::nextHistory(QString *topic, QByteArray *payload)
{
    QByteArray record;
    while (history_.empty() && spool_->next(&record)) {
        SpooledScan scan;
        QString why;
        if (!DecodeSpooledScan(record, &scan, &why)) {
            Say(stderr, QStringLiteral("spool: a record left out: %1").arg(why));
            continue;
        }
        for (const SpooledValue &v : scan.values) {
            PublishedValue p{v.station, v.name, v.value, v.quality, QDateTime(), QString(), {}};
            if (v.timeMs > 0)
                p.time = QDateTime::fromMSecsSinceEpoch(v.timeMs).toUTC();
            history_.emplace_back(ValueTopic(gateway_.prefix(), v.station, v.name),
                                  ValuePayload(p, true));
        }
    }
    if (history_.empty())
        return false;
    *topic = history_.front().first;
    *payload = history_.front().second;
    history_.pop_front();
    return true;
}

// Called on the gateway's thread, the main one, as the kit's outcomes are.
void MqttSink::onWrite(int station, const QString &name, const QJsonValue &value,
                       const MqttGateway::WriteDone &done)
{
    QString why;
    quint64 id = 0;
    if (AtStation(host_.variables(), station, name, &why))
        id = host_.write(name, WriteValueText(value), &why);
    if (id == 0) {
        // A full queue is said as such: the write may be sent again later.
        done(false, orvex::LineHost::isQueueFull(why) ? why : QStringLiteral("refused: ") + why);
        return;
    }
    writes_.insert(id, done);
}

void MqttSink::onRequestFinished(const orvex::RequestOutcome &r)
{
    const auto it = writes_.find(r.id);
    if (it == writes_.end())
        return; // not one of ours: a --write or --read-once of the command line
    it.value()(r.ok(), OutcomeReason(r));
    writes_.erase(it);
}
