#include "protocol/crc_table.h"

#include <array>

namespace {

constexpr quint16 CrcInitial = 0xFFFF;
constexpr quint16 CrcPolynomialReflected = 0xA001;

// Entry i is the register after shifting the byte value i through the eight
// bit-serial steps, so one lookup replaces them.
constexpr std::array<quint16, 256> MakeTable()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        quint16 crc = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? quint16((crc >> 1) ^ CrcPolynomialReflected) : quint16(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> CrcTable = MakeTable();

} // namespace

quint16 Crc16ByTable(const void *data, quint16 length)
{
    const auto *bytes = static_cast<const quint8 *>(data);
    quint16 crc = CrcInitial;
    for (quint16 i = 0; i < length; ++i)
        crc = quint16((crc >> 8) ^ CrcTable[(crc ^ bytes[i]) & 0xFFu]);
    return crc;
}
