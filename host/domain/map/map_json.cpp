#include "domain/map/map_json.h"

#include "domain/map/driver_areas.h"
#include "domain/map/quoted_text.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <cmath>

namespace {

constexpr int MaxStation = 247;
const char MaskWriteField[] = "mask_write";
const char NamedMapField[] = "map";
const char *const WindowFields[] = {"first", "last", "read", "write", "base", "write_base"};

// A whole JSON number from low to high, or nullopt.
std::optional<qint64> WholeNumber(const QJsonValue &v, qint64 low, qint64 high)
{
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || d != std::floor(d) || d < double(low) || d > double(high))
        return std::nullopt;
    return qint64(d);
}

class WindowReader {
public:
    WindowReader(const QString &context, const QJsonObject &object, QString *error)
        : context_(context), object_(object), error_(error)
    {
    }

    bool fail(const QString &field, const QString &problem) const
    {
        *error_ = QStringLiteral("%1: field \"%2\": %3").arg(context_, field, problem);
        return false;
    }

    bool number(const char *field, qint64 low, qint64 high, bool required, qint64 *out) const
    {
        const QJsonValue v = object_.value(QLatin1String(field));
        if (v.isUndefined()) {
            if (required)
                return fail(QLatin1String(field), QStringLiteral("missing"));
            return true;
        }
        const std::optional<qint64> n = WholeNumber(v, low, high);
        if (!n)
            return fail(QLatin1String(field),
                        QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
        *out = *n;
        return true;
    }

    bool unknownField() const
    {
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            bool known = false;
            for (const char *field : WindowFields)
                known = known || it.key() == QLatin1String(field);
            if (!known)
                return !fail(it.key(), QStringLiteral("unknown field"));
        }
        return false;
    }

private:
    const QString &context_;
    const QJsonObject &object_;
    QString *error_;
};

bool ReadWindow(const QString &context, qint32 area, const QJsonValue &value, DeviceMap *map,
                QString *error)
{
    if (!value.isObject()) {
        *error = QStringLiteral("%1: must be an object").arg(context);
        return false;
    }
    const QJsonObject object = value.toObject();
    const WindowReader r(context, object, error);
    if (r.unknownField())
        return false;
    const qint64 lastIndex = AreaSize(area) - 1;
    const qint64 lastAddress = ModbusAddressCount - 1;
    qint64 first = 0, last = 0, read = 0, write = 0, base = 0;
    if (!r.number("first", 0, lastIndex, true, &first) ||
        !r.number("last", 0, lastIndex, true, &last) || !r.number("read", 1, 255, false, &read) ||
        !r.number("write", 1, 255, false, &write) || !r.number("base", 0, lastAddress, true, &base))
        return false;
    qint64 writeBase = base;
    if (!r.number("write_base", 0, lastAddress, false, &writeBase))
        return false;
    const MapWindow window{qint32(first), qint32(last),
                           MapAccess{ModbusFunction(read), quint32(base)},
                           MapAccess{ModbusFunction(write), quint32(writeBase)}};
    const QString problem = map->addWindow(area, window);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(context, problem);
        return false;
    }
    return true;
}

std::optional<DeviceMap> ReadTable(const QJsonObject &table, const QString &context, QString *error)
{
    DeviceMap map(QStringLiteral("table"));
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key() == QLatin1String(MaskWriteField))
            continue; // read by the caller
        const QString where = QStringLiteral("%1: area \"%2\"").arg(context, it.key());
        bool numeric = false;
        const int area = it.key().toInt(&numeric);
        if (!numeric || !IsArea(area) || it.key() != QString::number(area)) {
            *error = QStringLiteral("%1: areas are \"0\" to \"3\"").arg(where);
            return std::nullopt;
        }
        if (!it.value().isArray() || it.value().toArray().isEmpty()) {
            *error = QStringLiteral("%1: must be a non-empty array of windows").arg(where);
            return std::nullopt;
        }
        const QJsonArray windows = it.value().toArray();
        for (int i = 0; i < windows.size(); ++i) {
            if (!ReadWindow(QStringLiteral("%1: window %2").arg(where).arg(i), qint32(area),
                            windows[i], &map, error))
                return std::nullopt;
        }
    }
    return map;
}

} // namespace

std::optional<DeviceMap> ParseDeviceMap(const QJsonValue &value, const QString &context,
                                        QString *error)
{
    if (value.isString()) {
        if (value.toString() == QLatin1String("native"))
            return DeviceMap::native();
        if (value.toString() == QLatin1String("generic"))
            return DeviceMap::generic();
        *error = QStringLiteral("%1: %2 is not a map (native, generic or a table of windows)")
                     .arg(context, Quote(value.toString()));
        return std::nullopt;
    }
    if (!value.isObject() || value.toObject().isEmpty()) {
        *error =
            QStringLiteral("%1: a map is \"native\", \"generic\" or a non-empty table of windows")
                .arg(context);
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue maskWrite = object.value(QLatin1String(MaskWriteField));
    if (!maskWrite.isUndefined() && !maskWrite.isBool()) {
        *error = QStringLiteral("%1: field \"mask_write\": must be true or false").arg(context);
        return std::nullopt;
    }
    std::optional<DeviceMap> map;
    if (object.contains(QLatin1String(NamedMapField))) {
        const QJsonValue named = object.value(QLatin1String(NamedMapField));
        if (!named.isString() || object.size() > (maskWrite.isUndefined() ? 1 : 2)) {
            *error = QStringLiteral("%1: a named map is {\"map\": \"generic\", \"mask_write\": "
                                    "true}, without windows")
                         .arg(context);
            return std::nullopt;
        }
        map = ParseDeviceMap(named, context, error);
    } else {
        map = ReadTable(object, context, error);
    }
    if (map && maskWrite.toBool()) {
        if (map->isNative()) {
            *error = QStringLiteral("%1: the native map sends the driver's own frames, without "
                                    "function 22")
                         .arg(context);
            return std::nullopt;
        }
        map->setMaskWrite(true);
    }
    return map;
}

const DeviceMap &StationMaps::forStation(int station) const
{
    const auto it = stations_.constFind(station);
    return it == stations_.constEnd() ? default_ : it.value();
}

bool StationMaps::allNative() const
{
    if (!default_.isNative())
        return false;
    for (const DeviceMap &map : stations_) {
        if (!map.isNative())
            return false;
    }
    return true;
}

bool ParseStationMaps(const QJsonValue &maps, StationMaps *into, QString *error)
{
    if (!maps.isObject()) {
        *error = QStringLiteral("maps: must be an object of station numbers");
        return false;
    }
    // Filled aside, so that a refused object leaves the caller's maps as they were.
    StationMaps parsed = *into;
    const QJsonObject object = maps.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString context = QStringLiteral("maps: station %1").arg(Quote(it.key()));
        bool numeric = false;
        const int station = it.key().toInt(&numeric);
        if (!numeric || station < 1 || station > MaxStation ||
            it.key() != QString::number(station)) {
            *error = QStringLiteral("%1: stations are 1 to %2").arg(context).arg(MaxStation);
            return false;
        }
        const std::optional<DeviceMap> map = ParseDeviceMap(it.value(), context, error);
        if (!map)
            return false;
        parsed.set(station, *map);
    }
    *into = parsed;
    return true;
}
