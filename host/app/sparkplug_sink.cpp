#include "app/sparkplug_sink.h"

#include "app/mqtt_sink.h"
#include "app/published_of.h"
#include "views/view_text.h"

SparkplugSink::SparkplugSink(orvex::LineHost &host) : host_(host), filter_(host)
{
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
    if (options.writesAllowed) {
        node_.setWriteHandler(
            [this](int, const QString &name, const QJsonValue &value,
                   SparkplugNode::WriteDone done) { onWrite(name, value, done); });
    }
    if (!node_.start(options, spool_.get(), error)) {
        error->prepend(QStringLiteral("--sparkplug: "));
        return false;
    }
    return true;
}

void SparkplugSink::follow(const orvex::Snapshot &s)
{
    QList<SparkplugMetricDefinition> declarations;
    QMap<int, QString> ids;
    for (const orvex::VariableSnapshot &v : s.variables) {
        declarations.append(SparkplugMetricDefinition{v.station, v.name, v.type, v.count, v.unit});
        if (!ids.contains(v.station))
            ids.insert(v.station, host_.stationName(v.station));
    }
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
    follow(s);
    QVector<bool> due;
    const orvex::Snapshot published = filter_.filtered(s, &due);
    QList<PublishedValue> values;
    for (const orvex::VariableSnapshot &v : published.variables)
        values.append(PublishedValueOf(published, v));
    QList<PublishedStation> stations;
    for (const orvex::StationHealth &h : s.stations)
        stations.append(PublishedStationOf(h));
    node_.publishScan(s.wallClockMs, values, stations, due);
}

// The node has found the metric at its station: the name is the variable's.
void SparkplugSink::onWrite(const QString &name, const QJsonValue &value,
                            const SparkplugNode::WriteDone &done)
{
    QString why;
    const quint64 id = host_.write(name, WriteValueText(value), &why);
    if (id == 0) {
        done(false, QStringLiteral("refused: ") + why);
        return;
    }
    writes_.insert(id, done);
}

void SparkplugSink::onRequestFinished(const orvex::RequestOutcome &r)
{
    const auto it = writes_.find(r.id);
    if (it == writes_.end())
        return;
    it.value()(r.ok(), r.text);
    writes_.erase(it);
}
