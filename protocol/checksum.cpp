#include "protocol/checksum.h"

namespace {
// CRC-16/MODBUS (Modbus over Serial Line V1.02, 6.2.2): width 16, polynomial
// 0x8005 processed reflected as 0xA001, initial value 0xFFFF, no final XOR.
// Check value over the ASCII digits "123456789" is 0x4B37.
constexpr quint16 CrcInitial = 0xFFFF;
constexpr quint16 CrcPolynomialReflected = 0xA001;
} // namespace

quint16 CalcCrc16(const void *data, quint16 length)
{
    const auto *bytes = static_cast<const quint8 *>(data);
    quint16 crc = CrcInitial;
    for (quint16 i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // Bit-serial: least significant bit first, one shift per bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? quint16((crc >> 1) ^ CrcPolynomialReflected) : quint16(crc >> 1);
    }
    return crc;
}

// At most 65535 * 255, so a 32-bit sum cannot overflow.
qint32 CalcSum(const void *data, quint16 length)
{
    const auto *bytes = static_cast<const quint8 *>(data);
    qint32 sum = 0;
    for (quint16 i = 0; i < length; ++i)
        sum += bytes[i];
    return sum;
}
