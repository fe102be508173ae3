#include "app/publish_wiring.h"

#include "app/log_sink.h"
#include "app/mqtt_sink.h"
#include "publish/scan_log_json.h"

bool AddPublishSinks(const PublishOptions &o, orvex::LineHost &host,
                     std::vector<std::unique_ptr<SnapshotSink>> *sinks, QString *error)
{
    if (o.log) {
        QStringList names;
        QStringList places;
        for (const orvex::VariableSpec &v : host.variables()) {
            names.append(v.name);
            places.append(v.device.known() ? QStringLiteral("%1 %2, %3")
                                                 .arg(v.device.table)
                                                 .arg(v.device.number)
                                                 .arg(v.device.ref)
                                           : QString());
        }
        auto log = std::make_unique<LogSink>();
        if (!log->open(o.logOptions, ScanLogColumns(names, places), error))
            return false;
        sinks->push_back(std::move(log));
    }
    if (o.mqtt) {
        auto mqtt = std::make_unique<MqttSink>(host);
        if (!mqtt->start(o.mqttOptions, error))
            return false;
        sinks->push_back(std::move(mqtt));
    }
    return true;
}
