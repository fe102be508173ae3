// Each variable's value as a gauge beside the line's counters in /metrics:
//   orvex_value{line,station,name,unit[,index]}   the value, only while its
//                                                 quality is good (a stale
//                                                 or never-read value is no
//                                                 present reading: the
//                                                 series stops)
//   orvex_value_quality{line,station,name,quality} 1 for the current quality
//                                                 of good, stale and bad
// A variable of several values has one sample per value (index 0, 1, ...).
// At most `limit` variables go out (the first in the order declared), so a
// list of a hundred thousand does not make every scrape a megabyte; the
// others are counted in orvex_values_omitted.
#ifndef ORVEX_WEB_VALUE_METRICS_H
#define ORVEX_WEB_VALUE_METRICS_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QTextStream>

namespace web {

constexpr int DefaultMetricsValues = 10000;

class ValueMetrics {
public:
    void setLine(const QString &line) { line_ = line; }
    void setLimit(int variables) { limit_ = variables; } // 0: none exported
    // The "variables" of a snapshot object (as the --json line has them).
    void addSnapshot(const QJsonObject &snapshot);
    // The same from the object's text, read only when a scrape asks: a
    // snapshot a second of many variables is not parsed for nothing.
    void addSnapshotText(const QByteArray &json) { addSnapshotText(json, 0, json.size()); }
    // The same, length bytes at in text (the message the object went out in).
    void addSnapshotText(const QByteArray &text, qsizetype at, qsizetype length);
    void write(QTextStream &out) const;

private:
    void readText() const;

    QString line_;
    int limit_ = DefaultMetricsValues;
    mutable QJsonArray variables_;
    mutable QByteArray text_; // not read yet; empty once read
    qsizetype textAt_ = 0;
    qsizetype textLength_ = 0;
};

} // namespace web

#endif
