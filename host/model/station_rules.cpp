#include "model/station_rules.h"

#include "model/scan_period.h"

#include <QtCore/QJsonObject>

#include <cmath>

namespace {

constexpr int FirstStation = 1;
constexpr int LastStation = 247;
// A gap longer than a whole read is no limit any more; larger numbers are a mistake.
constexpr int MaxGapUnits = 65535;

bool Fail(const QString &path, const QString &station, const char *field, const QString &problem,
          QString *error)
{
    const QString where =
        *field ? QStringLiteral(": field \"%1\"").arg(QLatin1String(field)) : QString();
    *error = QStringLiteral("%1: stations: \"%2\"%3: %4").arg(path, station, where, problem);
    return false;
}

bool ReadOne(const QString &path, const QString &key, const QJsonValue &value, StationReadRules *r,
             QString *error)
{
    if (!value.isObject())
        return Fail(path, key, "", QStringLiteral("must be an object"), error);
    const QJsonObject o = value.toObject();
    for (auto f = o.constBegin(); f != o.constEnd(); ++f) {
        if (f.key() != QLatin1String("max_gap") && f.key() != QLatin1String("no_gaps") &&
            f.key() != QLatin1String("every"))
            return Fail(path, key, qPrintable(f.key()), QStringLiteral("unknown field"), error);
    }
    if (o.contains(QLatin1String("max_gap"))) {
        const double gap = o.value(QLatin1String("max_gap")).toDouble(-1);
        if (gap < 0 || gap > MaxGapUnits || std::floor(gap) != gap)
            return Fail(path, key, "max_gap",
                        QStringLiteral("a whole number from 0 to %1 is expected").arg(MaxGapUnits),
                        error);
        r->maxGap = int(gap);
    }
    if (o.contains(QLatin1String("no_gaps"))) {
        const QJsonValue noGaps = o.value(QLatin1String("no_gaps"));
        if (!noGaps.isBool())
            return Fail(path, key, "no_gaps", QStringLiteral("true or false is expected"), error);
        r->noGaps = noGaps.toBool();
    }
    if (o.contains(QLatin1String("every"))) {
        QString why;
        if (!ParsePeriod(o.value(QLatin1String("every")).toString(), &r->everyMs, &why))
            return Fail(path, key, "every", why, error);
    }
    return true;
}

} // namespace

bool ReadStationRules(const QJsonValue &stations, const QString &path, StationRules *rules,
                      QString *error)
{
    if (!stations.isObject()) {
        *error = QStringLiteral("%1: \"stations\" must be an object of station numbers").arg(path);
        return false;
    }
    const QJsonObject all = stations.toObject();
    StationRules read;
    for (auto s = all.constBegin(); s != all.constEnd(); ++s) {
        bool ok = false;
        const int station = s.key().toInt(&ok);
        if (!ok || station < FirstStation || station > LastStation)
            return Fail(path, s.key(), "",
                        QStringLiteral("a station from %1 to %2 is expected")
                            .arg(FirstStation)
                            .arg(LastStation),
                        error);
        if (!ReadOne(path, s.key(), s.value(), &read[station], error))
            return false;
    }
    *rules = read;
    return true;
}
