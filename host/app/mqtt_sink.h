// The line on an MQTT broker: every snapshot's variables and station states
// fed to the gateway, and, with writes allowed, the gateway's write commands
// put through the line kit's request queue as --write puts its own.
#ifndef ORVEX_HOST_APP_MQTT_SINK_H
#define ORVEX_HOST_APP_MQTT_SINK_H

#include "model/sink.h"
#include "publish/mqtt_gateway.h"

#include <orvex/line.h>

#include <QtCore/QHash>
#include <QtCore/QSet>

class MqttSink final : public SnapshotSink {
public:
    explicit MqttSink(orvex::LineHost &host);
    // Starts the gateway; a broker not there yet is no error (it keeps trying).
    bool start(const MqttOptions &options, QString *error);

    void onSnapshot(const orvex::Snapshot &snapshot) override;
    void onRequestFinished(const orvex::RequestOutcome &outcome) override;

private:
    void onWrite(int station, const QString &name, const QJsonValue &value,
                 const MqttGateway::WriteDone &done);

    orvex::LineHost &host_;
    MqttGateway gateway_;
    QHash<quint64, MqttGateway::WriteDone> writes_; // queued writes by request id
    QSet<QString> unpublished_;                     // variables the gateway refused, said once
};

// A write command's value as the text --write takes: "12.5", "true", or
// the values of an array separated by commas.
QString WriteValueText(const QJsonValue &value);

#endif // ORVEX_HOST_APP_MQTT_SINK_H
