/*
 * Writes the counters of several journals as metrics text, driven by a table in which each entry
 * pairs a metric's name, type and help with a function that reads its value.
 */
#include "publish/spool/spool_metrics.h"

#include <QtCore/QTextStream>

namespace {

struct Series {
    const char *name;
    const char *type;
    const char *help;
    double (*value)(const SpoolStatistics &);
};

const Series AllSeries[] = {
    {"orvex_spool_pending_records", "gauge",
     "Records in the store-and-forward journal not sent yet.",
     [](const SpoolStatistics &s) { return double(s.pending); }},
    {"orvex_spool_dropped_records_total", "counter",
     "Records the journal lost since the start: past --spool-max, or refused by the disk.",
     [](const SpoolStatistics &s) { return double(s.dropped); }},
    {"orvex_spool_replayed_records_total", "counter",
     "Records of the journal sent once the broker was back, since the start.",
     [](const SpoolStatistics &s) { return double(s.replayed); }},
    {"orvex_spool_bytes", "gauge", "Bytes of the journal on disk.",
     [](const SpoolStatistics &s) { return double(s.bytes); }},
};

} // namespace

QString SpoolMetricsText(const QList<QPair<QString, SpoolStatistics>> &journals)
{
    QString text;
    // Without a journal the text stays empty, with no headings for metrics that have no samples.
    if (journals.isEmpty())
        return text;
    QTextStream out(&text);
    // The outer loop runs over metrics because the format wants all samples of one together under
    // a single HELP and TYPE.
    for (const Series &series : AllSeries) {
        out << "# HELP " << series.name << ' ' << series.help << '\n';
        out << "# TYPE " << series.name << ' ' << series.type << '\n';
        for (const auto &j : journals)
            out << series.name << "{publisher=\"" << j.first << "\"} "
                << QString::number(series.value(j.second), 'f', 0) << '\n';
    }
    // The stream may still hold output back; it has to reach text before the return.
    out.flush();
    return text;
}
