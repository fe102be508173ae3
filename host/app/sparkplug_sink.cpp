/*
 * Carries the line's snapshots to a Sparkplug node, and the node's writes back to the line. A
 * snapshot first settles which metrics are declared, then passes the filter, and only values that
 * moved or are forced become updates for the node. Declarations, metric numbers and the record of
 * values handed over all go by a variable's place in the snapshot, so they must change together.
 * An accepted write waits under its request id until its outcome comes.
 */
#include "app/sparkplug_sink.h"

#include "app/mqtt_sink.h"
#include "app/published_of.h"
#include "app/same_text.h"
#include "model/snapshot.h"
#include "views/view_text.h"

#include <utility>

SparkplugSink::SparkplugSink(orvex::LineHost &host) : host_(host), filter_(host)
{
    // Only a flag is set here; the next snapshot's follow() acts on it, with the new variables at
    // hand.
    QObject::connect(&host_, &orvex::LineHost::variablesReplaced, &context_,
                     [this] { replaced_ = true; });
    QObject::connect(&node_, &SparkplugNode::problem, &node_, [](const QString &message) {
        Say(stderr, QStringLiteral("sparkplug: %1").arg(message));
    });
}

bool SparkplugSink::start(const SparkplugOptions &options,
                          const std::optional<SpoolSettings> &spool, QString *error)
{
    if (spool) {
        spool_ = std::make_unique<Spool>([](const QString &notice) { Say(stderr, notice); });
        if (!spool_->open(*spool, error)) {
            error->prepend(QStringLiteral("--spool: "));
            return false;
        }
        const SpoolStatistics s = spool_->statistics();
        if (s.pending > 0)
            Say(stderr, QStringLiteral("spool: %1 records kept from before, sent once the "
                                       "session is up")
                            .arg(s.pending));
    }
    // Set before the node starts, and only when writes are allowed; otherwise no write from the
    // node reaches the line.
    if (options.writesAllowed) {
        node_.setWriteHandler(
            [this](int, const QString &name, const QJsonValue &value,
                   SparkplugNode::WriteDone done) { onWrite(name, value, done); });
    }
    // The node gets a bare pointer, null without a spool; ownership stays here, so spool_ must be
    // open by now and not be replaced while the node uses it.
    if (!node_.start(options, spool_.get(), error)) {
        error->prepend(QStringLiteral("--sparkplug: "));
        return false;
    }
    return true;
}

void SparkplugSink::follow(const orvex::Snapshot &s)
{
    // Taken before the other tests, so that the flag is cleared whatever they say and one reload
    // forces one pass.
    const bool replaced = std::exchange(replaced_, false);
    if (!replaced && node_.metricsDeclared() && sameDeclarations(s) && sameDeviceIds())
        return;
    // A reload may read the same bytes otherwise (another scale or word
    // order), and new metrics hold no value yet: every value is handed anew.
    handed_.assign(size_t(s.variables.size()), Handed());
    declare(s);
}

// Each variable at its place as declared: the kit's consecutive snapshots
// share their text, so this reads none of it.
bool SparkplugSink::sameDeclarations(const orvex::Snapshot &s) const
{
    if (declared_.size() != s.variables.size())
        return false;
    // Order counts: two variables swapped are a change, since metrics are looked up by index.
    for (qsizetype i = 0; i < declared_.size(); ++i) {
        const SparkplugMetricDefinition &d = declared_[i];
        const orvex::VariableSnapshot &v = s.variables[i];
        if (d.station != v.station || d.count != v.count || !SameText(d.name, v.name) ||
            !SameText(d.type, v.type) || !SameText(d.unit, v.unit))
            return false;
    }
    return true;
}

// A reload may rename a station and keep its variables.
bool SparkplugSink::sameDeviceIds() const
{
    for (auto it = deviceIds_.cbegin(); it != deviceIds_.cend(); ++it) {
        if (host_.stationName(it.key()) != it.value())
            return false;
    }
    return true;
}

void SparkplugSink::declare(const orvex::Snapshot &s)
{
    QList<SparkplugMetricDefinition> declarations;
    QMap<int, QString> ids;
    declarations.reserve(s.variables.size());
    for (const orvex::VariableSnapshot &v : s.variables) {
        declarations.append(SparkplugMetricDefinition{v.station, v.name, v.type, v.count, v.unit});
        if (!ids.contains(v.station))
            ids.insert(v.station, host_.stationName(v.station));
    }
    // After a reload that changed only a scale the lists are equal and the metrics stand; follow()
    // has already emptied handed_, so the values still go out again.
    if (node_.metricsDeclared() && declarations == declared_ && ids == deviceIds_)
        return;
    declared_ = declarations;
    deviceIds_ = ids;
    const QStringList left = node_.declareMetrics(declarations, ids);
    if (!left.isEmpty())
        Say(stderr,
            QStringLiteral("sparkplug: no metric for %1").arg(left.join(QStringLiteral(", "))));
}

void SparkplugSink::onSnapshot(const orvex::Snapshot &s)
{
    // Must come first: the metric numbers and handed_ used below have to belong to this snapshot's
    // list.
    follow(s);
    QVector<bool> due;
    const orvex::Snapshot published = filter_.filtered(s, &due);
    collectUpdates(published, due);
    QList<PublishedStation> stations;
    for (const orvex::StationHealth &h : s.stations)
        stations.append(PublishedStationOf(h));
    node_.publishScan(s.wallClockMs, updates_, stations);
}

// The bytes are the value as the driver read it: the same bytes, quality
// and first read are the same metric value, made only when they move.
void SparkplugSink::collectUpdates(const orvex::Snapshot &published, const QVector<bool> &due)
{
    updates_.clear();
    if (handed_.size() != size_t(published.variables.size()))
        handed_.assign(size_t(published.variables.size()), Handed());
    for (qsizetype i = 0; i < published.variables.size(); ++i) {
        const int metric = node_.metricOf(int(i));
        if (metric < 0)
            continue;
        const orvex::VariableSnapshot &v = published.variables[i];
        const qint64 readMs = v.everRead ? v.lastGoodWallMs : 0;
        // An index past the end of due counts as not forced.
        const bool forced = i < due.size() && due[i];
        Handed &h = handed_[size_t(i)];
        // Bytes 00 2A read twice at the same quality make one update, and the second read only
        // notes its time. A forced value, or a new quality over the same bytes, makes an update
        // again.
        if (h.any && !forced && h.quality == v.quality && h.everRead == v.everRead &&
            h.bytes == v.bytes) {
            node_.noteReadTime(metric, readMs);
            continue;
        }
        h = Handed{true, v.bytes, v.quality, v.everRead};
        updates_.push_back(
            SparkplugUpdate{metric, VariableValueJson(v), QualityName(v.quality), readMs, forced});
    }
}

// The node has found the metric at its station: the name is the variable's.
void SparkplugSink::onWrite(const QString &name, const QJsonValue &value,
                            const SparkplugNode::WriteDone &done)
{
    QString why;
    const quint64 id = host_.write(name, WriteValueText(value), &why);
    // With id 0 there is no request to wait for, so the writer is answered at once.
    if (id == 0) {
        done(false, QStringLiteral("refused: ") + why);
        return;
    }
    writes_.insert(id, done);
}

void SparkplugSink::onRequestFinished(const orvex::RequestOutcome &r)
{
    // Requests that did not come through onWrite(), such as the command line's, are not in the map
    // and are passed over.
    const auto it = writes_.find(r.id);
    if (it == writes_.end())
        return;
    it.value()(r.ok(), r.text);
    writes_.erase(it);
}
