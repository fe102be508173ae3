// The line as a Sparkplug B edge node: every snapshot's variables, as the
// point model's publishing rules let them out, and station states fed to
// the node (a list replaced by a reload declared to it anew), its DCMD writes put through the line
// kit's request queue as --write puts its own, and with --spool the journal
// that keeps what the broker or the primary host cannot take.
#ifndef ORVEX_HOST_APP_SPARKPLUG_SINK_H
#define ORVEX_HOST_APP_SPARKPLUG_SINK_H

#include "app/followed_filter.h"
#include "model/sink.h"
#include "publish/sparkplug/sparkplug_node.h"
#include "publish/spool/spool.h"

#include <orvex/line.h>

#include <QtCore/QHash>

#include <memory>
#include <optional>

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

private:
    // The metrics of the snapshot's variables declared anew when they differ
    // from those declared.
    void follow(const orvex::Snapshot &snapshot);
    void onWrite(const QString &name, const QJsonValue &value,
                 const SparkplugNode::WriteDone &done);

    orvex::LineHost &host_;
    std::unique_ptr<Spool> spool_; // before the node, which uses it until it goes
    SparkplugNode node_;
    QHash<quint64, SparkplugNode::WriteDone> writes_; // queued writes by request id
    QList<SparkplugMetricDefinition> declared_;
    QMap<int, QString> deviceIds_;
    FollowedFilter filter_;
};

#endif // ORVEX_HOST_APP_SPARKPLUG_SINK_H
