#include "protocol/checksum.h"

#include <array>

namespace {

// CRC-16/MODBUS (Modbus over Serial Line V1.02, 6.2.2): width 16, polynomial
// 0x8005 processed reflected as 0xA001, initial value 0xFFFF, no final XOR.
// Check value over the ASCII digits "123456789" is 0x4B37.
constexpr quint16 CrcInitial = 0xFFFF;
constexpr quint16 CrcPolynomialReflected = 0xA001;

// Entry i is the register after shifting the byte value i through the eight
// bit-serial steps (least significant bit first), so one lookup per byte
// replaces them: over a 125-register reply that was most of the driver's own
// time per exchange.
constexpr std::array<quint16, 256> MakeCrcTable()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        quint16 crc = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? quint16((crc >> 1) ^ CrcPolynomialReflected) : quint16(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> CrcTable = MakeCrcTable();

} // namespace

quint16 CalcCrc16(const void *data, quint16 length)
{
    const auto *bytes = static_cast<const quint8 *>(data);
    quint16 crc = CrcInitial;
    for (quint16 i = 0; i < length; ++i)
        crc = quint16((crc >> 8) ^ CrcTable[(crc ^ bytes[i]) & 0xFFu]);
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
