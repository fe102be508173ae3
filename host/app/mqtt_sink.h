// The line on an MQTT broker: every snapshot's variables and station states
// fed to the gateway, and, with writes allowed, the gateway's write commands
// put through the line kit's request queue as --write puts its own.
#ifndef ORVEX_HOST_APP_MQTT_SINK_H
#define ORVEX_HOST_APP_MQTT_SINK_H

#include "app/followed_filter.h"
#include "app/mqtt_catalog.h"
#include "app/published_changes.h"
#include "model/publish_rule.h"
#include "model/sink.h"
#include "publish/mqtt_gateway.h"
#include "publish/spool/spool.h"

#include <orvex/line.h>

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <deque>
#include <memory>
#include <optional>

class MqttSink final : public SnapshotSink {
public:
    explicit MqttSink(orvex::LineHost &host);
    // Starts the gateway; a broker not there yet is no error (it keeps trying).
    // lineName: the devices' name in discovery configs. With a spool, what
    // changes while the broker is away is kept on disk and sent as history
    // once it is back, before the latest values.
    bool start(const MqttOptions &options, const QString &lineName, QString *error,
               const std::optional<SpoolSettings> &spool = std::nullopt);

    void onSnapshot(const orvex::Snapshot &snapshot) override;
    void onRequestFinished(const orvex::RequestOutcome &outcome) override;
    const Spool *spool() const { return spool_.get(); } // null without --spool
    MqttStatistics statistics() const { return gateway_.statistics(); }

private:
    void onWrite(int station, const QString &name, const QJsonValue &value,
                 const MqttGateway::WriteDone &done);

    void spoolChanges(const orvex::Snapshot &snapshot, const QList<PublishedValue> &values);
    bool nextHistory(QString *topic, QByteArray *payload);

    orvex::LineHost &host_;
    std::unique_ptr<Spool> spool_; // before the gateway, which reads it until it goes
    QTimer spoolSync_;
    QHash<QString, QPair<QJsonValue, QString>> seen_; // value and quality by topic, for the spool
    std::deque<std::pair<QString, QByteArray>> history_; // the record being sent
    MqttGateway gateway_;
    std::unique_ptr<MqttCatalog> catalog_;          // made by start()
    QHash<quint64, MqttGateway::WriteDone> writes_; // queued writes by request id
    QSet<QString> unpublished_;                     // variables the gateway refused, said once
    FollowedFilter filter_;       // the variables' publishing rules, a reload's too
    PublishedChanges changes_{0}; // what the gateway was last fed
};

// A write command's value as the text --write takes: "12.5", "true", or
// the values of an array separated by commas.
QString WriteValueText(const QJsonValue &value);

#endif // ORVEX_HOST_APP_MQTT_SINK_H
