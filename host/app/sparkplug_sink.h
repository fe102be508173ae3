// The line as a Sparkplug B edge node: every snapshot's variables and
// station states fed to the node, its DCMD writes put through the line
// kit's request queue as --write puts its own, and with --spool the journal
// that keeps what the broker or the primary host cannot take.
#ifndef ORVEX_HOST_APP_SPARKPLUG_SINK_H
#define ORVEX_HOST_APP_SPARKPLUG_SINK_H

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
    void onWrite(const QString &name, const QJsonValue &value,
                 const SparkplugNode::WriteDone &done);

    orvex::LineHost &host_;
    std::unique_ptr<Spool> spool_; // before the node, which uses it until it goes
    SparkplugNode node_;
    QHash<quint64, SparkplugNode::WriteDone> writes_; // queued writes by request id
};

#endif // ORVEX_HOST_APP_SPARKPLUG_SINK_H
