// The line as a Sparkplug B edge node: every snapshot's variables, as the
// point model's publishing rules let them out, and station states fed to
// the node (a list replaced by a reload declared to it anew), its DCMD writes put through the line
// kit's request queue as --write puts its own, and with --spool the journal
// that keeps what the broker or the primary host cannot take.
//
// A scan costs a few comparisons per variable: the declarations are checked
// against the snapshot's names, types and units (shared text, compared
// without reading it), and only a variable whose value bytes or quality
// moved since the node was last handed it is made into a metric's value.
#ifndef ORVEX_HOST_APP_SPARKPLUG_SINK_H
#define ORVEX_HOST_APP_SPARKPLUG_SINK_H

#include "app/followed_filter.h"
#include "model/sink.h"
#include "publish/sparkplug/sparkplug_node.h"
#include "publish/spool/spool.h"

#include <orvex/line.h>

#include <QtCore/QHash>
#include <QtCore/QObject>

#include <memory>
#include <optional>
#include <vector>

class SparkplugSink final : public SnapshotSink {
public:
    explicit SparkplugSink(orvex::LineHost &host);
    // A broker not there yet is no error (the node keeps trying); a spool
    // folder that cannot be made or read is.
    bool start(const SparkplugOptions &options, const std::optional<SpoolSettings> &spool,
               QString *error);

    void onSnapshot(const orvex::Snapshot &snapshot) override;
    void onRequestFinished(const orvex::RequestOutcome &outcome) override;
    const Spool *spool() const { return spool_.get(); } // null without --spool
    const SparkplugNode &node() const { return node_; }

private:
    // What the node was last handed of a variable.
    struct Handed {
        bool any = false;
        QByteArray bytes;
        orvex::Quality quality = orvex::Quality::Stale;
        bool everRead = false;
    };

    // The metrics of the snapshot's variables declared anew when they differ
    // from those declared, or the device ids from the stations' names.
    void follow(const orvex::Snapshot &snapshot);
    bool sameDeclarations(const orvex::Snapshot &snapshot) const;
    bool sameDeviceIds() const;
    void declare(const orvex::Snapshot &snapshot);
    // The variables whose value or quality moved, or that are due again.
    void collectUpdates(const orvex::Snapshot &published, const QVector<bool> &due);
    void onWrite(const QString &name, const QJsonValue &value,
                 const SparkplugNode::WriteDone &done);

    orvex::LineHost &host_;
    std::unique_ptr<Spool> spool_; // before the node, which uses it until it goes
    SparkplugNode node_;
    QHash<quint64, SparkplugNode::WriteDone> writes_; // queued writes by request id
    QList<SparkplugMetricDefinition> declared_;
    QMap<int, QString> deviceIds_;
    FollowedFilter filter_;
    std::vector<Handed> handed_;           // by place in the snapshot
    std::vector<SparkplugUpdate> updates_; // one scan's, its room kept for the next
    bool replaced_ = true;                 // the host replaced its variables since the last scan
    QObject context_;                      // ends the host's signal to this sink with it
};

#endif // ORVEX_HOST_APP_SPARKPLUG_SINK_H
