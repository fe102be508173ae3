/*
 * Turns one MqttStatistics snapshot into Prometheus text. A table pairs the name, type and help of
 * a series with a small function that picks its number, and MqttMetricsText walks the table in
 * order, so a further series needs only a further row. Nothing is kept between calls.
 */
#include "publish/mqtt_metrics.h"

#include <QtCore/QTextStream>

namespace {

struct Series {
    const char *name;
    const char *type;
    const char *help;
    // A plain function pointer, so the lambdas in the table must capture nothing and read only the
    // snapshot passed in.
    quint64 (*value)(const MqttStatistics &);
};

const Series AllSeries[] = {
    {"orvex_mqtt_published_messages_total", "counter", "Messages handed to the broker.",
     [](const MqttStatistics &s) { return s.published; }},
    {"orvex_mqtt_superseded_payloads_total", "counter",
     "Payloads replaced by a newer one of their topic before they went out.",
     [](const MqttStatistics &s) { return s.superseded; }},
    {"orvex_mqtt_reconnects_total", "counter", "Connections to the broker after the first.",
     [](const MqttStatistics &s) { return s.reconnects; }},
    {"orvex_mqtt_write_commands_total", "counter", "Write commands taken on set topics.",
     [](const MqttStatistics &s) { return s.commands; }},
    {"orvex_mqtt_write_results_total", "counter", "Write results handed to the broker.",
     [](const MqttStatistics &s) { return s.results; }},
    {"orvex_mqtt_write_results_dropped_total", "counter",
     "Write results that could not be sent: too many waiting for the broker.",
     [](const MqttStatistics &s) { return s.resultsDropped; }},
    {"orvex_mqtt_write_results_waiting", "gauge", "Write results waiting for the broker.",
     [](const MqttStatistics &s) { return quint64(s.resultsWaiting); }},
};

} // namespace

QString MqttMetricsText(const MqttStatistics &statistics)
{
    QString text;
    QTextStream out(&text);
    for (const Series &series : AllSeries) {
        out << "# HELP " << series.name << ' ' << series.help << '\n';
        out << "# TYPE " << series.name << ' ' << series.type << '\n';
        // With published at 12 the first series ends in "orvex_mqtt_published_messages_total 12",
        // below the HELP and TYPE lines that carry the same name.
        out << series.name << ' ' << series.value(statistics) << '\n';
    }
    out.flush();
    return text;
}
