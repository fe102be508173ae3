// Rows of the MQTT publisher at 100 000 variables (mqtt_publish_cost.cpp):
// its CPU per scan with none, 1 % and all of the values changed, a first
// scan with discovery on, and a clean stop that sends every value stale.
#include "report_publish_scan.h"

namespace orvexbench {

namespace {

constexpr double Variables = 100000;
constexpr double UsPerSecond = 1e6;
constexpr double DiscoveryMessages = 2 * Variables; // a config and a value each
// A start with discovery on: its configs are made once per list, and the
// broker has all of them and every value within seconds.
constexpr double DiscoverySecondsTarget = 10;
constexpr double StopSecondsTarget = 5;

void AddStartAndStopRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    const BenchmarkFigure *first =
        FindBenchmark(figures, "BM_MqttFirstScanWithDiscovery100k/iterations:1/manual_time");
    const BenchmarkFigure *stop =
        FindBenchmark(figures, "BM_MqttCleanStop100k/iterations:1/manual_time");
    const std::string discovery = "MQTT publisher, 100 000 variables, discovery on: CPU of the "
                                  "first scan (configs and values) / 10 s";
    if (first && !ShowErrored(report, discovery, "<= 1.0 x", *first)) {
        const double share = first->realSeconds / DiscoverySecondsTarget;
        const double us = first->realSeconds / DiscoveryMessages * UsPerSecond;
        report.rows.push_back(ReportRow{discovery, FormatRatio(share), "<= 1.0 x", share <= 1.0,
                                        FormatDuration(first->realSeconds),
                                        FormatNumber(us, 1) + " us per message"});
    }
    const std::string cleanStop =
        "MQTT publisher, 100 000 variables: clean stop, every value sent stale / 5 s";
    if (stop && !ShowErrored(report, cleanStop, "<= 1.0 x", *stop)) {
        const double share = stop->realSeconds / StopSecondsTarget;
        report.rows.push_back(ReportRow{cleanStop, FormatRatio(share), "<= 1.0 x", share <= 1.0,
                                        FormatDuration(stop->realSeconds), "5 s"});
    }
}

} // namespace

void AddMqttRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    AddPublishScanRows(report, figures,
                       PublishScanRows{"BM_MqttPublishScan100k",
                                       "MQTT publisher, 100 000 variables: ", "message"});
    AddStartAndStopRows(report, figures);
}

} // namespace orvexbench
