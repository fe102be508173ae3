/*
 * Converts a scan to compact JSON for a journal record and back. Encoding writes what it is given,
 * while decoding checks the type and range of each field, because the bytes come from disk. Both
 * sides share the one-letter keys, so a changed key makes records already in a journal unreadable.
 */
#include "publish/spool/spooled_scan.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {

constexpr int MaxStation = 255;

QString Key(const char *name)
{
    return QLatin1String(name);
}

bool IsScalar(const QJsonValue &v)
{
    return v.isDouble() || v.isBool();
}

// Null passes, as does a flat array of numbers and booleans, even an empty one. Strings, objects
// and nested arrays do not.
bool ValidValue(const QJsonValue &v)
{
    if (v.isNull() || IsScalar(v))
        return true;
    if (!v.isArray())
        return false;
    for (const QJsonValue &item : v.toArray()) {
        if (!IsScalar(item))
            return false;
    }
    return true;
}

bool ValidQuality(const QString &q)
{
    return q == QLatin1String("good") || q == QLatin1String("stale") || q == QLatin1String("bad");
}

bool DecodeValue(const QJsonValue &item, SpooledValue *out, QString *error)
{
    const QJsonObject o = item.toObject();
    const QJsonValue station = o.value(Key("s")), name = o.value(Key("n")),
                     quality = o.value(Key("q")), time = o.value(Key("t"));
    // Types are checked before anything is converted, since Qt's conversions quietly return a
    // default for the wrong type. For "v" presence is enough here, as null is allowed.
    if (!item.isObject() || !station.isDouble() || !name.isString() || !quality.isString() ||
        !time.isDouble() || !o.contains(Key("v"))) {
        *error = QStringLiteral("a value without its station, name, value, quality or time");
        return false;
    }
    const double s = station.toDouble();
    // JSON has no integer type, so a station of 1.5 has to be refused by comparing it with its
    // whole part; 0 and 255 pass, 256 does not.
    if (s != int(s) || s < 0 || s > MaxStation || name.toString().isEmpty() ||
        !ValidQuality(quality.toString()) || !ValidValue(o.value(Key("v"))) ||
        time.toDouble() < 0) {
        *error =
            QStringLiteral("a value with a station, name, value, quality or time out of range");
        return false;
    }
    out->station = int(s);
    out->name = name.toString();
    out->value = o.value(Key("v"));
    out->quality = quality.toString();
    out->timeMs = qint64(time.toDouble());
    return true;
}

} // namespace

QByteArray EncodeSpooledScan(const SpooledScan &scan)
{
    QJsonArray values;
    for (const SpooledValue &v : scan.values) {
        values.append(QJsonObject{{Key("s"), v.station},
                                  {Key("n"), v.name},
                                  {Key("v"), v.value},
                                  {Key("q"), v.quality},
                                  {Key("t"), double(v.timeMs)}});
    }
    // A double holds whole milliseconds exactly up to 2^53, far beyond present times.
    return QJsonDocument(QJsonObject{{Key("t"), double(scan.timeMs)}, {Key("v"), values}})
        .toJson(QJsonDocument::Compact);
}

bool DecodeSpooledScan(const QByteArray &bytes, SpooledScan *scan, QString *error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    const QJsonObject root = doc.object();
    if (parse.error != QJsonParseError::NoError || !doc.isObject() ||
        !root.value(Key("t")).isDouble() || !root.value(Key("v")).isArray()) {
        *error = QStringLiteral("not a spooled scan");
        return false;
    }
    // Filled aside and copied out at the end: one bad value rejects the whole scan and leaves the
    // caller's *scan untouched.
    SpooledScan out;
    out.timeMs = qint64(root.value(Key("t")).toDouble());
    for (const QJsonValue &item : root.value(Key("v")).toArray()) {
        SpooledValue v;
        if (!DecodeValue(item, &v, error))
            return false;
        out.values.append(v);
    }
    *scan = out;
    return true;
}
