// What the map tests take from outside the map: the real driver's request
// for an item, and a CRC-16/MODBUS worked bit by bit, independently of the
// table CRC the rewrite uses.
#ifndef ORVEX_TESTS_DEVICE_MAP_DRIVER_FRAMES_H
#define ORVEX_TESTS_DEVICE_MAP_DRIVER_FRAMES_H

#include "core/driver.h"

#include <QtCore/QByteArray>

#include <memory>
#include <optional>

namespace maptest {

// Width 16, reflected polynomial 0xA001, initial value 0xFFFF, no final XOR,
// one shift step per bit; low byte first as on the wire.
inline QByteArray WithCrc(QByteArray bytes)
{
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

inline VarItem Item(qint32 direction, qint32 station, qint32 area, qint32 address, qint32 count,
                    const QByteArray &value = QByteArray())
{
    VarItem item;
    item.direction = direction;
    item.station = station;
    item.area = area;
    item.address = address;
    item.count = count;
    item.value = value;
    return item;
}

// The head frame the driver queues for the item in the framing, or nullopt
// when it builds none.
inline std::optional<CommFrame> DriverFrame(const VarItem &item, qint32 framing = orvex::CrcFraming)
{
    ComInfo info;
    info.framing = framing;
    auto driver = std::make_unique<Orvex>();
    driver->SetComInfo(&info);
    if (item.direction == orvex::WriteDirection)
        driver->MakeWriteFrame(item);
    else
        driver->MakeReadFrame(item);
    if (driver->sendQueue.isEmpty())
        return std::nullopt;
    return driver->sendQueue.back();
}

} // namespace maptest

#endif // ORVEX_TESTS_DEVICE_MAP_DRIVER_FRAMES_H
