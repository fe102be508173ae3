#include "app/planner_options.h"

#include "model/scan_period.h"

namespace {
// A station that takes longer than this to answer is beyond any timeout a user sets.
constexpr int MaxTurnaroundEstimateMs = 1000;
} // namespace

void AddPlannerOptions(QCommandLineParser &p)
{
    p.addOption(QCommandLineOption(
        QStringLiteral("planner"),
        QStringLiteral("How the reads are cut into requests: wire (default) plans the blocks of "
                       "least time on the "
                       "wire per station and area, reads apart what a station refuses as one read "
                       "(exception 2 "
                       "or 3) and reads a variable refused alone every 10th scan, marked bad; "
                       "driver leaves the "
                       "merge to the driver (every gap within --max-block read along)."),
        QStringLiteral("wire|driver")));
    p.addOption(QCommandLineOption(
        QStringLiteral("turnaround-estimate"),
        QStringLiteral(
            "Each station's turnaround the wire planner assumes until it has measured it "
            "(default 5; 0 to %1).")
            .arg(MaxTurnaroundEstimateMs),
        QStringLiteral("MS")));
    p.addOption(QCommandLineOption(
        QStringLiteral("every"),
        QStringLiteral("Period in ms of the variables whose file gives none (\"every\"); 0: as "
                       "fast as the wire (default: 1000 over TCP, as fast as the wire on a "
                       "serial line)."),
        QStringLiteral("MS")));
}

bool ReadPlannerOptions(const QCommandLineParser &p, orvex::PlannerSettings *s, QString *error)
{
    s->kind = orvex::PlannerSettings::Kind::Wire;
    if (p.isSet(QStringLiteral("planner"))) {
        const QString kind = p.value(QStringLiteral("planner"));
        if (kind != QLatin1String("wire") && kind != QLatin1String("driver")) {
            *error = QStringLiteral("--planner: wire or driver expected, not \"%1\"").arg(kind);
            return false;
        }
        if (kind == QLatin1String("driver"))
            s->kind = orvex::PlannerSettings::Kind::Driver;
    }
    if (p.isSet(QStringLiteral("turnaround-estimate"))) {
        bool ok = false;
        const int ms = p.value(QStringLiteral("turnaround-estimate")).toInt(&ok);
        if (!ok || ms < 0 || ms > MaxTurnaroundEstimateMs) {
            *error = QStringLiteral("--turnaround-estimate: a whole number of ms from 0 to %1 is "
                                    "expected, not \"%2\"")
                         .arg(MaxTurnaroundEstimateMs)
                         .arg(p.value(QStringLiteral("turnaround-estimate")));
            return false;
        }
        s->turnaroundEstimateMs = ms;
    }
    if (p.isSet(QStringLiteral("every"))) {
        bool ok = false;
        const qint64 ms = p.value(QStringLiteral("every")).toLongLong(&ok);
        if (!ok || ms < 0 || ms > MaxPeriodMs) {
            *error = QStringLiteral("--every: a whole number of ms from 0 to %1 is expected, not "
                                    "\"%2\"")
                         .arg(MaxPeriodMs)
                         .arg(p.value(QStringLiteral("every")));
            return false;
        }
        s->everyMs = qint32(ms);
    }
    return true;
}
