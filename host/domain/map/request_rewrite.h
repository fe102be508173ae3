// The rewrite of a driver request into the request of a device that keeps
// its data under another map.
//
// What the request means is taken from the head frame's item (area, index,
// count, direction, station), never parsed back from its address field; the
// driver's frame supplies only what a write carries. Function code and
// Modbus address change, the quantity stays, the CRC is computed afresh. The
// device's reply goes to the driver as it came: a read reply of function 3 is
// as long as one of function 4 for the same quantity, and every write reply
// is the 8-byte echo, so the driver's length and CRC checks hold.
#ifndef ORVEX_HOST_TRANSPORT_MAP_REQUEST_REWRITE_H
#define ORVEX_HOST_TRANSPORT_MAP_REQUEST_REWRITE_H

#include "domain/map/device_map.h"

#include <orvex/orvex.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

struct DeviceRequest {
    QByteArray frame;               // the bytes to send, CRC included
    MapTarget target;               // function, Modbus address and quantity sent
    qint32 expectedReplyLength = 0; // what a normal reply measures; 0 for a broadcast
};

// The device's request for the driver's head frame under map, or nullopt
// with the reason when it must not be sent. framing is ComInfo::framing: a
// sum-framed request is not Modbus RTU and goes out as it is under the native
// map only.
std::optional<DeviceRequest> RewriteRequest(const DeviceMap &map, const CommFrame &driverFrame,
                                            qint32 framing, QString *error);

// The device's read of exactly bits first .. first + count - 1 of a bit
// area under map (not the whole bytes the driver asks for), or nullopt with
// the reason when the map cannot carry it.
std::optional<DeviceRequest> ExactBitRead(const DeviceMap &map, quint8 station, qint32 area,
                                          qint64 first, qint64 count, QString *error);

#endif // ORVEX_HOST_TRANSPORT_MAP_REQUEST_REWRITE_H
