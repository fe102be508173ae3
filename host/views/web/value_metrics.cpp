/*
 * Keeps the newest snapshot, either as parsed variables or as text not yet read, and writes it as
 * metrics text. write() first parses waiting text into variables_, then goes twice through the
 * same leading variables, once for values and once for qualities, and ends with the number left
 * out. Though const, write() changes mutable members, so calls from several threads on one object
 * need a lock around them.
 */
#include "views/web/value_metrics.h"

#include "views/web/web_metrics.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>

namespace web {

namespace {

const char *const Qualities[] = {"good", "stale", "bad"};

QString Labels(const QString &line, const QJsonObject &v)
{
    return QStringLiteral("line=\"%1\",station=\"%2\",name=\"%3\"")
        .arg(EscapeLabelValue(line))
        .arg(v.value(QLatin1String("station")).toInt())
        .arg(EscapeLabelValue(v.value(QLatin1String("name")).toString()));
}

// A negative index means a single value and leaves the index label out. Booleans become 1 or 0.
void Sample(QTextStream &out, const QString &labels, const QString &unit, int index,
            const QJsonValue &value)
{
    double number = 0;
    if (value.isBool())
        number = value.toBool() ? 1 : 0;
    else if (value.isDouble())
        number = value.toDouble();
    else
        return; // text of no number: nothing a gauge can hold
    out << "orvex_value{" << labels << ",unit=\"" << EscapeLabelValue(unit) << '"';
    if (index >= 0)
        out << ",index=\"" << index << '"';
    // The shortest form that reads back as the same double: 0.1 is written as 0.1, without
    // rounding digits.
    out << "} " << QString::number(number, 'g', QLocale::FloatingPointShortest) << '\n';
}

} // namespace

void ValueMetrics::addSnapshot(const QJsonObject &snapshot)
{
    variables_ = snapshot.value(QLatin1String("variables")).toArray();
    text_.clear();
}

void ValueMetrics::addSnapshotText(const QByteArray &text, qsizetype at, qsizetype length)
{
    text_ = text;
    textAt_ = at;
    textLength_ = length;
}

void ValueMetrics::readText() const
{
    if (text_.isEmpty())
        return;
    variables_ = QJsonDocument::fromJson(text_.mid(textAt_, textLength_))
                     .object()
                     .value(QLatin1String("variables"))
                     .toArray();
    // Empty text marks the snapshot as read, so a second scrape reuses variables_ instead of
    // parsing again.
    text_.clear();
}

void ValueMetrics::write(QTextStream &out) const
{
    readText();
    // With a limit of 10000 and 12000 variables, 10000 are shown and 2000 are reported as omitted
    // below.
    const int shown = qMin(limit_, int(variables_.size()));
    out << "# HELP orvex_value A variable's value while its quality is good.\n"
           "# TYPE orvex_value gauge\n";
    for (int i = 0; i < shown; ++i) {
        const QJsonObject v = variables_.at(i).toObject();
        // A variable skipped here still uses its place under the limit; the next one does not move
        // up.
        if (v.value(QLatin1String("quality")).toString() != QLatin1String("good"))
            continue;
        const QString labels = Labels(line_, v);
        const QString unit = v.value(QLatin1String("unit")).toString();
        const QJsonValue value = v.value(QLatin1String("value"));
        if (!value.isArray()) {
            Sample(out, labels, unit, -1, value);
            continue;
        }
        const QJsonArray values = value.toArray();
        for (int k = 0; k < values.size(); ++k)
            Sample(out, labels, unit, k, values.at(k));
    }
    out << "# HELP orvex_value_quality 1 for the quality a variable's value has now.\n"
           "# TYPE orvex_value_quality gauge\n";
    for (int i = 0; i < shown; ++i) {
        const QJsonObject v = variables_.at(i).toObject();
        const QString labels = Labels(line_, v);
        const QString quality = v.value(QLatin1String("quality")).toString();
        // One sample for each known quality, so a change turns one series to 0 and another to 1. A
        // quality outside the list gives 0 in all of them.
        for (const char *q : Qualities)
            out << "orvex_value_quality{" << labels << ",quality=\"" << q << "\"} "
                << (quality == QLatin1String(q) ? 1 : 0) << '\n';
    }
    out << "# HELP orvex_values_omitted Variables left out of orvex_value (--metrics-values).\n"
           "# TYPE orvex_values_omitted gauge\n"
        << "orvex_values_omitted " << (variables_.size() - shown) << '\n';
}

} // namespace web
