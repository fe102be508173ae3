// Rows of the MQTT publisher at 100 000 variables (mqtt_publish_cost.cpp):
// its CPU per scan with none, 1 % and all of the values changed, a first
// scan with discovery on, and a clean stop that sends every value stale.
#include "report.h"

namespace orvexbench {

namespace {

constexpr double Variables = 100000;
constexpr double Changed1Percent = 1000;
constexpr double NsPerSecond = 1e9;
constexpr double UsPerSecond = 1e6;
// A scan that changed nothing: a few comparisons per variable (20 ms at a
// scan a second is 2 % of a core).
constexpr double UnchangedNsTarget = 200;
// Each message that goes out: made, handed to the network and taken.
constexpr double MessageUsTarget = 20;
constexpr double DiscoveryMessages = 2 * Variables; // a config and a value each
// A start with discovery on: its configs are made once per list, and the
// broker has all of them and every value within seconds.
constexpr double DiscoverySecondsTarget = 10;
constexpr double StopSecondsTarget = 5;

std::string Scan(int percent)
{
    return "BM_MqttPublishScan100k/changed_percent:" + std::to_string(percent) + "/manual_time";
}

void AddPerScanRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    const BenchmarkFigure *none = FindBenchmark(figures, Scan(0));
    const BenchmarkFigure *some = FindBenchmark(figures, Scan(1));
    const BenchmarkFigure *all = FindBenchmark(figures, Scan(100));
    const std::string lead = "MQTT publisher, 100 000 variables: ";
    if (none && !ShowErrored(report, lead + "CPU per variable of a scan that changed nothing",
                             "<= 200 ns", *none)) {
        const double ns = none->realSeconds / Variables * NsPerSecond;
        report.rows.push_back(ReportRow{lead + "CPU per variable of a scan that changed nothing",
                                        FormatNumber(ns, 0) + " ns", "<= 200 ns",
                                        ns <= UnchangedNsTarget,
                                        FormatDuration(none->realSeconds) + " a scan", ""});
    }
    if (none && some && !none->failed() &&
        !ShowErrored(report, lead + "CPU per message of a scan with 1 % changed", "<= 20 us",
                     *some)) {
        const double us = (some->realSeconds - none->realSeconds) / Changed1Percent * UsPerSecond;
        report.rows.push_back(ReportRow{
            lead + "CPU per message of a scan with 1 % changed", FormatNumber(us, 1) + " us",
            "<= 20 us", us <= MessageUsTarget, FormatDuration(some->realSeconds) + " a scan",
            "beyond the scan that changed nothing"});
    }
    if (all && !ShowErrored(report, lead + "CPU per message of a scan with all changed", "<= 20 us",
                            *all)) {
        const double us = all->realSeconds / Variables * UsPerSecond;
        report.rows.push_back(ReportRow{
            lead + "CPU per message of a scan with all changed", FormatNumber(us, 1) + " us",
            "<= 20 us", us <= MessageUsTarget, FormatDuration(all->realSeconds) + " a scan", ""});
    }
}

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
    AddPerScanRows(report, figures);
    AddStartAndStopRows(report, figures);
}

} // namespace orvexbench
