// The counters behind GET /metrics, kept from the events the view is given:
// each exchange event counts by station and outcome and lands in a
// response-time histogram; each snapshot gives the scan count, the scan time
// and the stations' give-ups and states. Rendered in the Prometheus text
// exposition format (version 0.0.4).
#ifndef ORVEX_WEB_METRICS_H
#define ORVEX_WEB_METRICS_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QTextStream>

#include "views/web/value_metrics.h"

#include <array>
#include <functional>

namespace web {

// Upper bounds of the response-time buckets, in seconds: an RTU reply takes
// from under a millisecond on a fast line to most of a second at 1200 baud.
constexpr std::array<double, 12> ResponseBucketsS = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02,
                                                     0.05,   0.1,   0.2,   0.5,   1.0,  2.0};
// Scan time buckets: a scan is one or more exchanges per station.
constexpr std::array<double, 10> ScanBucketsS = {0.001, 0.005, 0.01, 0.05, 0.1,
                                                 0.25,  0.5,   1.0,  2.5,  5.0};

// Achieved period over configured period of a scan class: 1 is on time.
constexpr std::array<double, 9> PeriodRatioBuckets = {0.9, 0.95, 1.0, 1.02, 1.05,
                                                      1.1, 1.25, 1.5, 2.0};
// Write latency, request to confirmed reply.
constexpr std::array<double, 11> WriteLatencyBucketsS = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2,
                                                         0.5,   1.0,  2.0,  5.0,  10.0};

template <size_t N> struct Histogram {
    std::array<quint64, N> buckets{}; // counts per bucket, not cumulative
    quint64 count = 0;
    double sum = 0;
    void add(double value, const std::array<double, N> &bounds);
};

struct StationMetrics {
    QMap<QString, quint64> byResult;     // "ok", "timeout", "crc", "length", "exception"
    QMap<int, quint64> exceptionsByCode; // Modbus exception code -> count
    Histogram<ResponseBucketsS.size()> response;
    double giveUps = 0; // from the latest snapshot
    double skipped = 0; // frames held off the wire, from the latest snapshot
    QString state;      // from the latest snapshot, empty when never told
};

// A scan class as the snapshots show it.
struct ClassMetrics {
    Histogram<PeriodRatioBuckets.size()> ratio;
    double rounds = 0;
    double late = 0;
};

class Metrics {
public:
    void addExchange(const QJsonObject &exchange);
    // Counted as addExchange does, and once more as left out of the push.
    void addUnpushedExchange(const QJsonObject &exchange);
    void addSnapshot(const QJsonObject &snapshot);
    QByteArray text() const;
    // More series, in the text format, after the line's own: what the
    // publishers beside the view count.
    void setExtra(std::function<QString()> extra) { extra_ = std::move(extra); }
    ValueMetrics &values() { return values_; }

private:
    QMap<int, StationMetrics> stations_;
    Histogram<ScanBucketsS.size()> scanTime_;
    double scans_ = 0;
    double lastScan_ = -1;
    double lastElapsedS_ = 0;
    quint64 unpushed_ = 0;
    QMap<qint64, ClassMetrics> classes_; // by configured period in ms
    double utilisation_ = -1;
    double stretch_ = 1;
    QJsonObject queue_;
    Histogram<WriteLatencyBucketsS.size()> writeLatency_;

    void addSchedule(const QJsonObject &snapshot);
    void writeSchedule(QTextStream &out) const;
    std::function<QString()> extra_;
    ValueMetrics values_;
};

// Label values escape backslash, double quote and newline.
QString EscapeLabelValue(const QString &value);
// HELP text escapes backslash and newline.
QString EscapeHelp(const QString &text);

} // namespace web

#endif
