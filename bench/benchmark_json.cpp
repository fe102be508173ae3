/*
 * Turns the JSON report of a Google Benchmark run into BenchmarkFigure records with their times in
 * seconds. ReadBenchmarkJson goes through the "benchmarks" array twice, first to learn whether it
 * holds aggregates and then to choose the entries to keep, which ToFigure converts. FindBenchmark
 * looks figures up by name and also keeps a repeated error from being stored twice. Results are
 * appended, so one vector can gather several files.
 */
#include "benchmark_json.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace orvexbench {

namespace {

struct TimeUnit {
    const char *name;
    double seconds;
};
constexpr TimeUnit TimeUnits[] = {{"ns", 1e-9}, {"us", 1e-6}, {"ms", 1e-3}, {"s", 1.0}};

// An unknown or absent unit gives 0, which makes the scaled times 0 instead of leaving them in a
// wrong scale.
double UnitSeconds(const QString &unit)
{
    for (const TimeUnit &u : TimeUnits)
        if (unit == QLatin1String(u.name))
            return u.seconds;
    return 0;
}

BenchmarkFigure ToFigure(const QJsonObject &run)
{
    const double unit = UnitSeconds(run.value(QStringLiteral("time_unit")).toString());
    BenchmarkFigure figure;
    figure.name = run.value(QStringLiteral("run_name")).toString().toStdString();
    // A missing key reads as 0. With unit "us" a cpu_time of 250 becomes 250 * 1e-6 = 0.00025 s.
    figure.cpuSeconds = run.value(QStringLiteral("cpu_time")).toDouble() * unit;
    figure.realSeconds = run.value(QStringLiteral("real_time")).toDouble() * unit;
    figure.itemsPerSecond = run.value(QStringLiteral("items_per_second")).toDouble();
    figure.blocks = run.value(QStringLiteral("blocks")).toDouble();
    if (run.value(QStringLiteral("error_occurred")).toBool()) {
        const QString message = run.value(QStringLiteral("error_message")).toString();
        // failed() tests for a non-empty text, so an error without a message still needs one.
        figure.error = message.isEmpty() ? std::string("errored") : message.toStdString();
    }
    // These numbers are copied unscaled: counters["cpu_time"] stays in the run's own time unit,
    // unlike cpuSeconds.
    for (auto it = run.constBegin(); it != run.constEnd(); ++it) {
        if (it.value().isDouble())
            figure.counters[it.key().toStdString()] = it.value().toDouble();
    }
    return figure;
}

} // namespace

bool ReadBenchmarkJson(const std::string &path, std::vector<BenchmarkFigure> *figures,
                       std::string *error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + path;
        return false;
    }
    const QJsonArray runs = QJsonDocument::fromJson(file.readAll())
                                .object()
                                .value(QStringLiteral("benchmarks"))
                                .toArray();
    // This must be settled before any entry is chosen, because plain repetitions can stand ahead
    // of their aggregates in the array.
    bool aggregated = false;
    for (const QJsonValue &value : runs)
        aggregated = aggregated || value.toObject().value(QStringLiteral("run_type")).toString() ==
                                       QLatin1String("aggregate");
    for (const QJsonValue &value : runs) {
        const QJsonObject run = value.toObject();
        const bool isMedian =
            run.value(QStringLiteral("aggregate_name")).toString() == QLatin1String("median");
        const bool errored = run.value(QStringLiteral("error_occurred")).toBool();
        if (errored) {
            BenchmarkFigure figure = ToFigure(run);
            if (!FindBenchmark(*figures, figure.name))
                figures->push_back(figure);
        } else if (!aggregated || isMedian) {
            figures->push_back(ToFigure(run));
        }
    }
    // Text that is not valid JSON also ends here, since it parses to an empty document and so to
    // an empty array.
    if (runs.isEmpty()) {
        *error = path + " holds no benchmark figures";
        return false;
    }
    return true;
}

// The first match wins. The pointer refers into the vector, so it is good only until the vector
// grows or goes away.
const BenchmarkFigure *FindBenchmark(const std::vector<BenchmarkFigure> &figures,
                                     const std::string &name)
{
    for (const BenchmarkFigure &f : figures)
        if (f.name == name)
            return &f;
    return nullptr;
}

} // namespace orvexbench
