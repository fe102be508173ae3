// Addresses the way device manuals write them, and their place in the
// driver's areas under a map.
//
// A manual names a register by its table and its 0-based Modbus address
// ("holding register 10"), or by the classic 1-based reference whose first
// digit is the table: 4xxxx holding, 3xxxx input, 1xxxx discrete inputs,
// 0xxxx coils; five digits reach addresses 0-9998 ("40001" is holding 0),
// six digits 0-65535 ("400001" is holding 0, "465536" holding 65535).
#ifndef ORVEX_HOST_TRANSPORT_MAP_DEVICE_ADDRESS_H
#define ORVEX_HOST_TRANSPORT_MAP_DEVICE_ADDRESS_H

#include "domain/map/device_map.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

struct DeviceAddress {
    DeviceTable table = DeviceTable::None;
    quint32 number = 0; // 0-based Modbus address in the table
};

// The fields of a variables-file entry that bear on a device address, each
// Undefined where the entry does not have it.
struct DeviceAddressInput {
    bool area = false;    // the driver's form given too
    bool address = false; // its address text
    QJsonValue table{QJsonValue::Undefined};
    QJsonValue registerNumber{QJsonValue::Undefined};
    QJsonValue bit{QJsonValue::Undefined};
    QJsonValue ref{QJsonValue::Undefined};
    // The entry gives a device address.
    bool any() const;
};
DeviceAddressInput DeviceAddressInputOf(const QJsonObject &entry);

// The fields of a variables-file entry that give a device address.
bool HasDeviceAddress(const QJsonObject &entry);
// "table" with "register" (holding, input) or "bit" (coil, discrete), or
// "ref"; nullopt with a message naming the field and why.
std::optional<DeviceAddress> ReadDeviceAddress(const QJsonObject &entry, QString *error);
std::optional<DeviceAddress> ReadDeviceAddress(const DeviceAddressInput &entry, QString *error);
std::optional<DeviceAddress> ParseReference(const QString &ref, QString *error);

// Where a device address lies in the driver's areas under a map.
struct DriverAddress {
    qint32 area = 0;
    qint32 index = 0;
    QString addressText;   // the driver's address text of area and index
    bool readable = false; // the map's reads of these indexes reach this device address
    bool writable = false; // and its writes do
};

// The driver's area and index whose requests under map address units
// registers or bits from at on the device; nullopt with the reason when no
// window of the map reaches all of them.
std::optional<DriverAddress> ToDriverAddress(const DeviceMap &map, const DeviceAddress &at,
                                             qint64 units, QString *error);

// The device address a driver index goes to under map for the direction;
// nullopt where the map does not reach it.
std::optional<DeviceAddress> DeviceAddressOf(const DeviceMap &map, qint32 area, qint32 index,
                                             qint32 direction);

QString ReferenceText(const DeviceAddress &at); // "40011": five digits while they suffice, else six
QString LongText(const DeviceAddress &at);      // "holding 40011"
QString ShortText(const DeviceAddress &at);     // "hr 10": table and 0-based address

#endif // ORVEX_HOST_TRANSPORT_MAP_DEVICE_ADDRESS_H
