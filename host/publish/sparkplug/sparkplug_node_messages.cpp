// What the node says: births, deaths and data, live and from the spool.
#include "publish/sparkplug/sparkplug_node.h"

#include "publish/mqtt_link.h"
#include "publish/sparkplug/sparkplug_messages.h"
#include "publish/spool/spool.h"
#include "publish/spool/spooled_scan.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QTimer>

namespace {

// Records replayed in one turn of the event loop: a long spool must not
// keep the line's snapshots and the commands waiting meanwhile.
constexpr int ReplayPerTurn = 256;

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

const QString Online = QStringLiteral("online");
const QString Offline = QStringLiteral("offline");
const QString Good = QStringLiteral("good");

sparkplug::MetricOut UInt64Metric(const char *name, quint64 alias, quint64 value, bool birth)
{
    sparkplug::MetricOut m;
    if (birth)
        m.name = QLatin1String(name);
    m.alias = alias;
    m.type = sparkplug::DataType::UInt64;
    m.withType = birth;
    m.value = double(value);
    return m;
}

sparkplug::MetricOut WriteResult(int station, const QString &text, bool birth, qint64 timeMs)
{
    sparkplug::MetricOut m;
    if (birth)
        m.name = QLatin1String(sparkplug::WriteResultMetric);
    m.alias = sparkplug::WriteResultAliasBase + quint64(station);
    m.type = sparkplug::DataType::String;
    m.withType = birth;
    m.value = text;
    m.timeMs = timeMs;
    return m;
}

} // namespace

bool SparkplugNode::sendSequenced(const QString &topic, const QList<sparkplug::MetricOut> &metrics)
{
    if (!send(topic, sparkplug::EncodePayload(NowMs(), quint64(seq_), metrics)))
        return false;
    seq_ = (seq_ + 1) % sparkplug::SeqModulo;
    return true;
}

sparkplug::MetricOut SparkplugNode::metricOut(const MetricState &m, bool birth) const
{
    sparkplug::MetricOut o;
    if (birth)
        o.name = m.declared.name;
    o.alias = m.alias;
    o.type = m.type;
    o.withType = birth;
    const bool good = m.quality == Good;
    // Only a sound value is a value: stale and bad ones go out as null,
    // with the Quality property saying which.
    o.value = good ? m.value : QJsonValue(QJsonValue::Null);
    if (birth || !good || m.reportedQuality != m.quality)
        o.quality = sparkplug::QualityCode(m.quality);
    if (birth)
        o.unit = m.declared.unit;
    o.timeMs = good && m.timeMs > 0 ? m.timeMs : NowMs();
    return o;
}

void SparkplugNode::birthNode()
{
    seq_ = 0;
    const SpoolStatistics spool = spool_ ? spool_->statistics() : SpoolStatistics();
    sparkplug::MetricOut rebirth;
    rebirth.name = QLatin1String(sparkplug::RebirthMetric);
    rebirth.alias = sparkplug::RebirthAlias;
    rebirth.type = sparkplug::DataType::Boolean;
    rebirth.withType = true;
    rebirth.value = false;
    reportedDropped_ = spool.dropped;
    sendSequenced(
        sparkplug::NodeTopic(id_, "NBIRTH"),
        {UInt64Metric(sparkplug::BdSeqMetric, sparkplug::BdSeqAlias, quint64(bdSeq_), true),
         rebirth,
         UInt64Metric(sparkplug::SpoolDroppedMetric, sparkplug::DroppedAlias, spool.dropped, true),
         UInt64Metric(sparkplug::SpoolPendingMetric, sparkplug::PendingAlias, spool.pending,
                      true)});
}

void SparkplugNode::sendNodeData()
{
    const SpoolStatistics spool = spool_->statistics();
    if (sendSequenced(sparkplug::NodeTopic(id_, "NDATA"),
                      {UInt64Metric(sparkplug::SpoolDroppedMetric, sparkplug::DroppedAlias,
                                    spool.dropped, false),
                       UInt64Metric(sparkplug::SpoolPendingMetric, sparkplug::PendingAlias,
                                    spool.pending, false)}))
        reportedDropped_ = spool.dropped;
}

void SparkplugNode::birthDevice(Device &d, qint64 nowMs)
{
    QList<sparkplug::MetricOut> out;
    for (int i : d.metrics)
        out.append(metricOut(metrics_[i], true));
    out.append(WriteResult(d.station, QString(), true, nowMs));
    if (!sendSequenced(sparkplug::DeviceTopic(id_, "DBIRTH", d.id), out))
        return;
    d.born = true;
    for (int i : d.metrics) {
        metrics_[i].reportedValue = metrics_[i].value;
        metrics_[i].reportedQuality = metrics_[i].quality;
    }
}

void SparkplugNode::deathDevice(Device &d)
{
    if (sendSequenced(sparkplug::DeviceTopic(id_, "DDEATH", d.id), {}))
        d.born = false;
}

bool SparkplugNode::sendData(Device &d, const QList<int> &changed, qint64 nowMs)
{
    QList<sparkplug::MetricOut> out;
    for (int i : changed)
        out.append(metricOut(metrics_[i], false));
    for (const QString &r : d.results)
        out.append(WriteResult(d.station, r, false, nowMs));
    if (d.resultsNotKept > 0) {
        const QString untold = QStringLiteral("%1 further write results not kept: more than %2 "
                                              "waited for this message")
                                   .arg(d.resultsNotKept)
                                   .arg(sparkplug::MaxWaitingResults);
        out.append(WriteResult(d.station, untold, false, nowMs));
    }
    if (!sendSequenced(sparkplug::DeviceTopic(id_, "DDATA", d.id), out))
        return false;
    d.results.clear();
    d.resultsNotKept = 0;
    for (int i : changed) {
        metrics_[i].reportedValue = metrics_[i].value;
        metrics_[i].reportedQuality = metrics_[i].quality;
    }
    return true;
}

void SparkplugNode::publishScan(qint64 scanTimeMs, const std::vector<SparkplugUpdate> &updates,
                                const QList<PublishedStation> &stations)
{
    if (!link_)
        return;
    QList<int> changed;
    QSet<int> overdue; // sent whether or not they changed
    for (const SparkplugUpdate &u : updates) {
        if (u.metric < 0 || u.metric >= metrics_.size())
            continue;
        MetricState &m = metrics_[u.metric];
        m.value = u.value;
        m.quality = u.quality;
        m.timeMs = u.timeMs;
        if (u.due)
            overdue.insert(u.metric);
        if (m.value != m.reportedValue || m.quality != m.reportedQuality || u.due)
            changed.append(u.metric);
    }
    for (const PublishedStation &s : stations) {
        const auto d = devices_.find(s.station);
        if (d != devices_.end())
            d->state = s.state;
    }
    if (!born_) {
        spoolChanges(scanTimeMs, changed);
        return;
    }
    if (rebirthDue_) {
        // The births carry every current value: nothing else to send.
        beginSession();
        return;
    }
    ++scansInSession_;
    // Births and deaths go out as they happen, replay or not: a device
    // born carries its current values, which need no data message.
    const qint64 now = NowMs();
    for (Device &d : devices_) {
        if (d.born && d.state == Offline)
            deathDevice(d);
        else if (!d.born && d.state == Online)
            birthDevice(d, now);
    }
    QList<int> unsent;
    for (int i : changed) {
        const MetricState &m = metrics_[i];
        const auto d = devices_.constFind(m.declared.station);
        if ((m.value != m.reportedValue || m.quality != m.reportedQuality || overdue.contains(i)) &&
            d != devices_.constEnd() && d->born)
            unsent.append(i);
    }
    if (replaying_) {
        // Behind the replay, in order.
        spoolChanges(scanTimeMs, unsent);
        drain();
        return;
    }
    sendChanges(scanTimeMs, unsent, now);
}

// Each device's share of the changes in one DDATA, with the write results
// waiting for it; what a device's DDATA could not carry goes to the spool.
void SparkplugNode::sendChanges(qint64 scanTimeMs, const QList<int> &unsent, qint64 nowMs)
{
    QHash<int, QList<int>> byStation;
    for (int i : unsent)
        byStation[metrics_[i].declared.station].append(i);
    QList<int> left;
    for (Device &d : devices_) {
        const QList<int> mine = byStation.value(d.station);
        if (d.born && (!mine.isEmpty() || !d.results.isEmpty()) && sendData(d, mine, nowMs))
            continue;
        left.append(mine);
    }
    spoolChanges(scanTimeMs, left); // the link went down under them: the spool keeps them
}

void SparkplugNode::spoolChanges(qint64 scanTimeMs, const QList<int> &changed)
{
    if (!spool_ || changed.isEmpty())
        return;
    SpooledScan scan;
    scan.timeMs = scanTimeMs;
    for (int i : changed) {
        MetricState &m = metrics_[i];
        scan.values.append(
            SpooledValue{m.declared.station, m.declared.name, m.value, m.quality, m.timeMs});
        m.reportedValue = m.value;
        m.reportedQuality = m.quality;
    }
    // A record the disk refuses is counted by the spool and shown as dropped.
    spool_->append(EncodeSpooledScan(scan));
}

void SparkplugNode::drain()
{
    if (!replaying_ || !born_ || !link_ || !link_->isUp() || !stationsKnown())
        return;
    int handed = 0;
    QByteArray record;
    while (link_->outstanding() < sparkplug::MaxReplayInFlight && handed < ReplayPerTurn &&
           spool_->next(&record)) {
        ++handed;
        SpooledScan scan;
        QString why;
        if (!DecodeSpooledScan(record, &scan, &why)) {
            emit problem(QStringLiteral("spool: a record left out: %1").arg(why));
            continue;
        }
        if (!replayRecord(scan)) {
            spool_->rewind(); // the link went down: the session ends, and the replay with it
            return;
        }
    }
    if (link_->outstanding() > 0)
        return; // onDelivered goes on once they are out
    spool_->commit();
    if (!spool_->hasPending()) {
        replaying_ = false;
        if (stats_.replayLeftOut > 0)
            emit problem(QStringLiteral("spool: %1 values left out of the replay: their station "
                                        "is not answering or their variable is gone")
                             .arg(stats_.replayLeftOut));
        sendNodeData();
        setLive();
        return;
    }
    if (handed > 0)
        QTimer::singleShot(0, this, [this] { drain(); });
}

// One scan of the spool, as DDATA of each device it holds with every value
// marked historical and timed by the reply that carried it.
bool SparkplugNode::replayRecord(const SpooledScan &scan)
{
    QMap<int, QList<sparkplug::MetricOut>> byStation;
    for (const SpooledValue &v : scan.values) {
        const int i = indexOf(v.station, v.name);
        if (i < 0 || !devices_[v.station].born) {
            // A variable of a former list, or a station not answering now:
            // there is no device to give it to.
            ++stats_.replayLeftOut;
            continue;
        }
        MetricState m = metrics_[i];
        m.value = v.value;
        m.quality = v.quality;
        m.timeMs = v.timeMs;
        m.reportedQuality = v.quality == Good ? Good : QString();
        sparkplug::MetricOut o = metricOut(m, false);
        o.historical = true;
        if (v.quality != Good || v.timeMs <= 0)
            o.timeMs = scan.timeMs;
        byStation[v.station].append(o);
    }
    for (auto it = byStation.cbegin(); it != byStation.cend(); ++it) {
        if (!sendSequenced(sparkplug::DeviceTopic(id_, "DDATA", devices_[it.key()].id), it.value()))
            return false;
        ++stats_.historical;
    }
    return true;
}

// The replay waits for the line to have said which stations answer, so
// that their devices are born before their history goes out.
bool SparkplugNode::stationsKnown() const
{
    if (!declared_)
        return false;
    // A station with nothing to read is never exchanged with: two scans
    // into the session, its state is as known as it will be.
    if (scansInSession_ >= 2)
        return true;
    for (const Device &d : devices_) {
        if (d.state == QLatin1String("unknown"))
            return false;
    }
    return true;
}
