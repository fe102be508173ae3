/*
 * Turns the "stations" object into rules keyed by station number, and refuses the whole object at
 * the first fault. ReadStationRules checks each key and hands its value to ReadOne, which fills
 * that station's entry field by field; CheckNamesUnique runs last because it compares names across
 * stations. The entries are gathered in a local map, so the caller's rules change only on success.
 * StationNameOf later fills in the default for a station without a name.
 */
#include "model/station_rules.h"

#include "model/scan_period.h"

#include <QtCore/QJsonObject>

#include <cmath>

namespace {

// Both ends are allowed: 0 and 248 are refused.
constexpr int FirstStation = 1;
constexpr int LastStation = 247;
// A gap longer than a whole read is no limit any more; larger numbers are a mistake.
constexpr int MaxGapUnits = 65535;
// A name is one topic level of every message of its device.
constexpr int MaxNameBytes = 256;

// CheckNamesUnique takes its prefix from this form by cutting off the last digit, so the number
// must stay at the end.
QString DefaultName(int station)
{
    return QStringLiteral("station-%1").arg(station);
}

// Empty when the name can be a topic level; else what is wrong with it.
QString NameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("must not be empty");
    // The limit counts UTF-8 bytes, not characters: 128 letters of two bytes each just fit, 129 do
    // not.
    if (name.toUtf8().size() > MaxNameBytes)
        return QStringLiteral("is longer than %1 bytes").arg(MaxNameBytes);
    for (const QChar c : name) {
        // In MQTT topics '/' parts the levels, and '+' and '#' are wildcards.
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            c.category() == QChar::Other_Control)
            return QStringLiteral("must not hold '/', '+', '#' or a control character");
    }
    return QString();
}

// Returns false in every case, so a caller can set the message and leave in one statement. An
// empty field drops the field part of the message.
bool Fail(const QString &path, const QString &station, const char *field, const QString &problem,
          QString *error)
{
    const QString where =
        *field ? QStringLiteral(": field \"%1\"").arg(QLatin1String(field)) : QString();
    *error = QStringLiteral("%1: stations: \"%2\"%3: %4").arg(path, station, where, problem);
    return false;
}

bool ReadName(const QString &path, const QString &key, const QJsonValue &name, StationReadRules *r,
              QString *error)
{
    const QString problem =
        name.isString() ? NameProblem(name.toString()) : QStringLiteral("a string is expected");
    if (!problem.isEmpty())
        return Fail(path, key, "name", problem, error);
    r->name = name.toString();
    return true;
}

bool ReadOne(const QString &path, const QString &key, const QJsonValue &value, StationReadRules *r,
             QString *error)
{
    if (!value.isObject())
        return Fail(path, key, "", QStringLiteral("must be an object"), error);
    const QJsonObject o = value.toObject();
    // An unknown field is an error, so a misspelt "maxgap" is reported instead of leaving the
    // limit unset. A new field must be added to this test as well as read below.
    for (auto f = o.constBegin(); f != o.constEnd(); ++f) {
        if (f.key() != QLatin1String("max_gap") && f.key() != QLatin1String("no_gaps") &&
            f.key() != QLatin1String("every") && f.key() != QLatin1String("name"))
            return Fail(path, key, qPrintable(f.key()), QStringLiteral("unknown field"), error);
    }
    if (o.contains(QLatin1String("max_gap"))) {
        // A value that is not a number becomes -1 and fails the range test; 2.5 fails because its
        // floor is 2. What passes is whole and at most 65535, so the cast to int is exact.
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
    // A missing name is no error: r->name stays empty, which stands for the default.
    return !o.contains(QLatin1String("name")) ||
           ReadName(path, key, o.value(QLatin1String("name")), r, error);
}

// Two stations may not go by one name, whether given or the default.
bool CheckNamesUnique(const QString &path, const StationRules &rules, QString *error)
{
    QMap<QString, int> taken;
    for (auto r = rules.constBegin(); r != rules.constEnd(); ++r) {
        if (r->name.isEmpty())
            continue;
        // The map runs in ascending station order, so of two equal names the higher station is
        // reported and the lower is named as the holder.
        const auto other = taken.constFind(r->name);
        if (other != taken.constEnd())
            return Fail(
                path, QString::number(r.key()), "name",
                QStringLiteral("\"%1\" is already the name of station %2").arg(r->name).arg(*other),
                error);
        taken.insert(r->name, r.key());
    }
    // A name of the default form may not be another station's default.
    const QString lead = DefaultName(0).chopped(1);
    // With station 3 named "station-7", the name is refused while 7 has no name of its own, even
    // if 7 is not in the rules; once 7 is named "press" it is allowed. Station 7 may itself be
    // named "station-7". "station-07" passes, since the default for 7 is spelt without the zero.
    for (auto r = rules.constBegin(); r != rules.constEnd(); ++r) {
        bool number = false;
        const int station = r->name.startsWith(lead) ? r->name.mid(lead.size()).toInt(&number) : 0;
        if (number && station != r.key() && DefaultName(station) == r->name &&
            rules.value(station).name.isEmpty())
            return Fail(
                path, QString::number(r.key()), "name",
                QStringLiteral("\"%1\" is what station %2 is called").arg(r->name).arg(station),
                error);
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
        // The subscript creates the entry, so an empty object still gives the station a rule with
        // every default.
        if (!ReadOne(path, s.key(), s.value(), &read[station], error))
            return false;
    }
    if (!CheckNamesUnique(path, read, error))
        return false;
    *rules = read;
    return true;
}

QString StationNameOf(const StationRules &rules, int station)
{
    // A station without an entry yields a default rule, whose empty name leads to station-<n> as
    // well.
    const QString name = rules.value(station).name;
    return name.isEmpty() ? DefaultName(station) : name;
}
