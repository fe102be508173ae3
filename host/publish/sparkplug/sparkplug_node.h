// A line as a Sparkplug B edge node: the line is the node, each station a
// device (station-<n>, or the name the variables file gives the station),
// each variable a metric of its station's device.
//
// A session begins when the broker takes the connection and, with a primary
// host application named, once that host says it is online: NBIRTH (seq 0,
// the bdSeq of the connection's will), a DBIRTH for each station that
// answers, then what the spool kept (DDATA, is_historical), then live DDATA
// with what each scan changed. A station given up is a DDEATH, its answer
// again a DBIRTH. The will is the NDEATH with the same bdSeq; every connect
// counts bdSeq on by one. seq runs 0..255 over all of the node's messages.
//
// While there is no session (broker away, primary host offline) each scan's
// changes go to the spool when there is one; without, only the latest
// values are kept, and the births of the next session carry them.
//
// NCMD Node Control/Rebirth gives a fresh NBIRTH and DBIRTHs; so does a new
// list of metrics (a reload), after a DDEATH for each device that is gone. DCMD writes are
// taken only when allowed; each one's result, and each refusal, goes out in
// the device's next DDATA as its "Device Control/Write Result" metric.
//
// The node lives on the thread that made it; the network runs on a thread of
// its own (mqtt_link.h) whose events are queued to this one.
#ifndef ORVEX_SPARKPLUG_NODE_H
#define ORVEX_SPARKPLUG_NODE_H

#include "publish/live_guard.h"
#include "publish/published.h"
#include "publish/sparkplug/sparkplug_options.h"
#include "publish/sparkplug/sparkplug_topics.h"
#include "publish/sparkplug/sparkplug_types.h"

#include <QtCore/QHash>
#include <QtCore/QJsonValue>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class MqttLink;
class Spool;
struct SpooledScan;

namespace sparkplug {
struct MetricOut;
// Records of the spool handed to the network and not yet written out.
constexpr int MaxReplayInFlight = 64;
// Write results kept for a device until its next DDATA: room for a whole
// command's refusals and the writes in flight; past it the results are
// counted and the DDATA says how many went untold.
constexpr int MaxWaitingResults = 2048;
} // namespace sparkplug

// A variable as a metric: its station, name, and the type and count that
// give its datatype.
struct SparkplugMetricDefinition {
    int station = 0;
    QString name;
    QString type;
    int count = 1;
    QString unit; // the engineering unit; empty: none

    bool operator==(const SparkplugMetricDefinition &o) const
    {
        return station == o.station && name == o.name && type == o.type && count == o.count &&
               unit == o.unit;
    }
};

// What a scan hands the node of one of its metrics: the value to show now.
// The caller hands only what moved since it last handed that metric (or is
// due again), so that a scan that changed nothing costs the node nothing.
struct SparkplugUpdate {
    int metric = -1; // SparkplugNode::metricOf() its declaration
    QJsonValue value;
    QString quality;
    qint64 timeMs = 0; // of the last good read; 0: never read
    bool due = false;  // sent even if unchanged: its maximum interval passed
};

struct SparkplugStatistics {
    quint64 sessions = 0;   // NBIRTHs
    quint64 messages = 0;   // every message handed to the broker
    quint64 historical = 0; // DDATA of the spool
    quint64 writesRefused = 0;
    quint64 resultsNotKept = 0; // write results past the room a device has for them
    quint64 replayLeftOut = 0;  // spooled values with no device born to give them to
    int bdSeq = -1;             // of the current connection; -1: none yet
    bool live = false;
};

class SparkplugNode : public QObject {
    Q_OBJECT
public:
    using WriteDone = std::function<void(bool ok, const QString &reason)>;
    // Called on the node's thread; done may be called once from any thread.
    using WriteHandler = std::function<void(int station, const QString &name,
                                            const QJsonValue &value, WriteDone done)>;

    explicit SparkplugNode(QObject *parent = nullptr);
    ~SparkplugNode() override;

    void setWriteHandler(WriteHandler handler) { handler_ = std::move(handler); }
    // spool may be null; it outlives the node.
    bool start(const SparkplugOptions &options, Spool *spool, QString *error);
    // The metrics before the first scan (the line's first snapshot tells
    // each variable's station and type), and each device's id by station
    // (station-<n> for one not given). Those of a type without a datatype
    // are left out: their names are returned. Declared again while a
    // session runs (the variables were replaced): each born device no
    // metric names any more, or whose id changed, is a DDEATH now, and the
    // next scan gives a fresh NBIRTH and DBIRTHs with the new metrics.
    QStringList declareMetrics(const QList<SparkplugMetricDefinition> &metrics,
                               const QMap<int, QString> &deviceIds = {});
    bool metricsDeclared() const { return declared_; }
    // The metric made of the declaration at that place of the list last
    // declared; -1 for one left out (or past the list).
    int metricOf(int declaration) const
    {
        return declaration >= 0 && size_t(declaration) < byDeclaration_.size()
                   ? byDeclaration_[size_t(declaration)]
                   : -1;
    }
    // The NDEATH, then the disconnect.
    void stop();

    // One scan: the metrics it moved and the station states. What goes out
    // is what differs from what was last sent of each, or is due.
    void publishScan(qint64 scanTimeMs, const std::vector<SparkplugUpdate> &updates,
                     const QList<PublishedStation> &stations);
    // A metric read again with its value and quality as handed before: its
    // births carry the time of this latest read.
    void noteReadTime(int metric, qint64 timeMs) { metrics_[metric].timeMs = timeMs; }

    SparkplugStatistics statistics() const;
    sparkplug::NodeId id() const { return id_; }
    // Messages handed to the network and not yet taken by the broker.
    int outstanding() const;

signals:
    void problem(const QString &message);
    void liveChanged(bool live);

private:
    struct MetricState {
        SparkplugMetricDefinition declared;
        sparkplug::DataType type = sparkplug::DataType::Unknown;
        quint64 alias = 0;
        QJsonValue value;
        QString quality = QStringLiteral("bad");
        qint64 timeMs = 0;
        QJsonValue reportedValue = QJsonValue(QJsonValue::Undefined);
        QString reportedQuality;
    };
    struct Device {
        int station = 0;
        QString id;
        QList<int> metrics; // indexes into metrics_
        QString state = QStringLiteral("unknown");
        bool born = false;
        QStringList results;    // write results for the next DDATA
        int resultsNotKept = 0; // past the room for them, told as a count
    };

    bool live() const { return born_ && !replaying_; }
    bool send(const QString &topic, const QByteArray &payload);
    // The message with the next seq, which counts on only once it went out.
    bool sendSequenced(const QString &topic, const QList<sparkplug::MetricOut> &metrics);
    int indexOf(int station, const QString &name) const; // -1: not a metric
    QByteArray deathPayload(int bdSeq) const;
    void takeOver(const QMap<int, Device> &before, bool inSession);
    void beginSession();
    void endSession();
    void birthNode();
    void birthDevice(Device &device, qint64 nowMs);
    void deathDevice(Device &device);
    void sendChanges(qint64 scanTimeMs, const QList<int> &unsent, qint64 nowMs);
    bool sendData(Device &device, const QList<int> &changed, qint64 nowMs);
    void sendNodeData();
    sparkplug::MetricOut metricOut(const MetricState &m, bool birth) const;
    void spoolChanges(qint64 scanTimeMs, const QList<int> &changed);
    void drain();
    bool stationsKnown() const;
    bool replayRecord(const SpooledScan &scan);
    void onConnected();
    void onDisconnected();
    void onDelivered();
    void onMessage(const QByteArray &topic, const QByteArray &payload, bool retained);
    void onHostState(const QByteArray &payload);
    void onNodeCommand(const QByteArray &payload);
    void onDeviceCommand(const QString &device, const QByteArray &payload, bool retained);
    void addResult(int station, const QString &text);
    void everySecond();
    void setLive();

    SparkplugOptions options_;
    sparkplug::NodeId id_;
    std::unique_ptr<MqttLink> link_;
    Spool *spool_ = nullptr;
    WriteHandler handler_;
    std::shared_ptr<LiveGuard<SparkplugNode>>
        doneGuard_; // write callbacks reach this only while it lives
    QList<MetricState> metrics_;
    std::vector<int> byDeclaration_;  // metricOf() each declaration
    QHash<QString, int> metricByKey_; // "<station>/<name>"
    QMap<int, Device> devices_;       // by station
    QHash<QString, int> stationByDevice_;
    QTimer periodic_;
    std::atomic<int> attempts_{0};      // connection attempts, for the bdSeq of each
    std::atomic<int> attemptBdSeq_{-1}; // the bdSeq of the latest attempt's will
    int bdSeq_ = -1;                    // of the connection the session runs on
    int seq_ = 0;
    bool connected_ = false;
    bool primaryOnline_ = true;
    qint64 lastStateMs_ = -1;
    bool born_ = false;
    bool replaying_ = false;
    bool wasLive_ = false;
    bool declared_ = false;
    bool rebirthDue_ = false; // the metrics were declared anew
    int scansInSession_ = 0;
    int writesInFlight_ = 0;
    quint64 reportedDropped_ = 0;
    SparkplugStatistics stats_;
};

#endif // ORVEX_SPARKPLUG_NODE_H
