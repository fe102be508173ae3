/*
 * Builds and starts the sinks the options ask for, and makes the function that reports their
 * counts. A sink joins the list only after it has started, so PublisherMetrics(), called on the
 * finished list, finds running publishers and their journals.
 */
#include "app/publish_wiring.h"

#include "app/log_sink.h"
#include "app/mqtt_sink.h"
#include "app/sparkplug_sink.h"
#include "publish/mqtt_metrics.h"
#include "publish/scan_log_json.h"
#include "publish/spool/spool_metrics.h"

#include <QtCore/QDir>

namespace {

// Each publisher keeps its journal in a folder of its own under --spool.
std::optional<SpoolSettings> SpoolFor(const PublishOptions &o, const char *publisher)
{
    if (!o.spool)
        return std::nullopt;
    SpoolSettings s = o.spoolSettings;
    // With --spool DIR the MQTT journal goes to DIR/mqtt and the Sparkplug one to DIR/sparkplug,
    // so the two never share files.
    s.dir = QDir(o.spoolSettings.dir).filePath(QLatin1String(publisher));
    return s;
}

} // namespace

bool AddPublishSinks(const PublishOptions &o, orvex::LineHost &host,
                     std::vector<std::unique_ptr<SnapshotSink>> *sinks, QString *error)
{
    if (o.log) {
        QStringList names;
        QStringList places;
        // Both lists are filled in the order of host.variables(), so a name and its place have the
        // same index.
        for (const orvex::VariableSpec &v : host.variables()) {
            names.append(v.name);
            places.append(LogPlace(v.device));
        }
        auto log = std::make_unique<LogSink>(host);
        // On failure the new sink is destroyed here, while those added before it stay in *sinks
        // for the caller.
        if (!log->open(o.logOptions, ScanLogColumns(names, places), error))
            return false;
        sinks->push_back(std::move(log));
    }
    if (o.mqtt) {
        auto mqtt = std::make_unique<MqttSink>(host);
        if (!mqtt->start(o.mqttOptions, o.lineName, error, SpoolFor(o, "mqtt")))
            return false;
        sinks->push_back(std::move(mqtt));
    }
    if (o.sparkplug) {
        auto node = std::make_unique<SparkplugSink>(host);
        if (!node->start(o.sparkplugOptions, SpoolFor(o, "sparkplug"), error))
            return false;
        sinks->push_back(std::move(node));
    }
    return true;
}

std::function<QString()> PublisherMetrics(const std::vector<std::unique_ptr<SnapshotSink>> &sinks)
{
    QList<QPair<QString, const Spool *>> journals;
    const MqttSink *gateway = nullptr;
    for (const auto &sink : sinks) {
        const Spool *spool = nullptr;
        QString publisher;
        // The scan log matches neither cast, so it leaves spool null and adds nothing.
        if (const auto *node = dynamic_cast<const SparkplugSink *>(sink.get())) {
            spool = node->spool();
            publisher = QStringLiteral("sparkplug");
        } else if (const auto *mqtt = dynamic_cast<const MqttSink *>(sink.get())) {
            spool = mqtt->spool();
            publisher = QStringLiteral("mqtt");
            gateway = mqtt;
        }
        if (spool)
            journals.append({publisher, spool});
    }
    // The list of sinks is walked once, but the statistics are fetched at each call. The captured
    // pointers are plain ones and own nothing; a sink added later is not counted.
    return [journals, gateway] {
        QList<QPair<QString, SpoolStatistics>> counts;
        for (const auto &j : journals)
            counts.append({j.first, j.second->statistics()});
        return (gateway ? MqttMetricsText(gateway->statistics()) : QString()) +
               SpoolMetricsText(counts);
    };
}
