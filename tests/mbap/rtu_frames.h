// RTU request frames as the driver builds them, and readings of the RTU
// replies a connection hands back, for the connection tests.
#ifndef ORVEX_TESTS_MBAP_RTU_FRAMES_H
#define ORVEX_TESTS_MBAP_RTU_FRAMES_H

#include "modbus/rtu_crc.h"

#include <QtCore/QByteArray>

#include <initializer_list>
#include <vector>

namespace frames {

// Station, function and fields, closed with the CRC.
inline QByteArray Rtu(std::initializer_list<int> bytes)
{
    QByteArray frame;
    for (int byte : bytes)
        frame.append(char(byte));
    AppendCrc(frame);
    return frame;
}

inline QByteArray ReadRegisters(int station, int function, int address, int count)
{
    return Rtu({station, function, address >> 8, address & 0xFF, count >> 8, count & 0xFF});
}

inline QByteArray WriteRegister(int station, int address, int value)
{
    return Rtu({station, 0x06, address >> 8, address & 0xFF, value >> 8, value & 0xFF});
}

// The register values of a sound read reply: station, function, byte count, data, CRC.
inline std::vector<int> Registers(const QByteArray &reply)
{
    std::vector<int> values;
    if (reply.size() < 5 || !HasGoodCrc(reply.constData(), int(reply.size())))
        return values;
    for (int i = 3; i + 1 < reply.size() - 2; i += 2)
        values.push_back((quint8(reply[i]) << 8) | quint8(reply[i + 1]));
    return values;
}

} // namespace frames

#endif // ORVEX_TESTS_MBAP_RTU_FRAMES_H
