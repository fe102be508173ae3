// Maps as a variables file gives them: by name ("native", "generic") or as an
// explicit table, and per station.
//
// An explicit table is an object keyed by the driver's area ("0" to "3");
// each area holds an array of windows:
//
//   {"3": [{"first": 0, "last": 999, "read": 3, "write": 6, "base": 0},
//          {"first": 1000, "last": 1999, "read": 4, "base": 5000}],
//    "1": [{"first": 0, "last": 255, "read": 1, "write": 5, "base": 100}]}
//
// first and last are driver indexes (word or bit indexes), read and write
// the function codes (a window without "write" is read only), base the
// Modbus address of the window's first index; "write_base" gives writes
// another base where the device publishes one table under two addresses.
// Areas that are not listed are not used. "mask_write": true beside the
// areas says the device takes function 22, and {"map": "generic",
// "mask_write": true} says it of a named map.
#ifndef ORVEX_HOST_TRANSPORT_MAP_MAP_JSON_H
#define ORVEX_HOST_TRANSPORT_MAP_MAP_JSON_H

#include "domain/map/device_map.h"

#include <QtCore/QJsonValue>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <optional>

// "native", "generic" or an explicit table; nullopt with a message that
// names the place in the table (context is put before it, e.g. "maps: \"3\"").
std::optional<DeviceMap> ParseDeviceMap(const QJsonValue &value, const QString &context,
                                        QString *error);

// The map of each station: one default, and those a "maps" object names
// ({"3": "generic", "7": {...}}).
class StationMaps {
public:
    explicit StationMaps(const DeviceMap &defaultMap = DeviceMap::native()) : default_(defaultMap)
    {
    }
    void set(int station, const DeviceMap &map) { stations_.insert(station, map); }
    const DeviceMap &forStation(int station) const;
    const DeviceMap &defaultMap() const { return default_; }
    // True when every station, the default's included, keeps the native map:
    // nothing needs rewriting then.
    bool allNative() const;

private:
    DeviceMap default_;
    QMap<int, DeviceMap> stations_;
};

// Stations are 1 to 247: a broadcast reaches every device at once, so station
// 0 keeps the default map.
bool ParseStationMaps(const QJsonValue &maps, StationMaps *into, QString *error);

#endif // ORVEX_HOST_TRANSPORT_MAP_MAP_JSON_H
