#include "modbus/rtu_crc.h"

#include "modbus/modbus_codes.h"

#include <array>

namespace {

constexpr quint16 CrcInitial = 0xFFFF;
constexpr quint16 CrcPolynomialReflected = 0xA001;
constexpr int ByteValues = 256;

// The eight shift-and-test steps of the bit-serial form for one byte. What
// they add depends only on the low byte of register ^ byte (the high byte
// merely moves down eight places), so the table holds their result for each
// of the 256 low bytes and one lookup replaces them.
constexpr quint16 ByteRemainder(quint16 value)
{
    for (int bit = 0; bit < 8; ++bit)
        value = (value & 1u) ? quint16((value >> 1) ^ CrcPolynomialReflected) : quint16(value >> 1);
    return value;
}

constexpr std::array<quint16, ByteValues> BuildCrcTable()
{
    std::array<quint16, ByteValues> table{};
    for (int value = 0; value < ByteValues; ++value)
        table[size_t(value)] = ByteRemainder(quint16(value));
    return table;
}

constexpr std::array<quint16, ByteValues> CrcTable = BuildCrcTable();

} // namespace

quint16 Crc16Modbus(const char *data, int size)
{
    quint16 crc = CrcInitial;
    for (int i = 0; i < size; ++i)
        crc = quint16((crc >> 8) ^ CrcTable[(crc ^ quint8(data[i])) & 0xFFu]);
    return crc;
}

void AppendCrc(QByteArray &frame)
{
    const quint16 crc = Crc16Modbus(frame.constData(), int(frame.size()));
    frame.append(char(crc & 0xFF)); // CRC low byte
    frame.append(char(crc >> 8));   // CRC high byte
}

bool HasGoodCrc(const char *frame, int size)
{
    if (size < RtuLength::Crc + 1)
        return false;
    const quint16 crc = Crc16Modbus(frame, size - RtuLength::Crc);
    return quint8(frame[size - 2]) == (crc & 0xFF) && quint8(frame[size - 1]) == (crc >> 8);
}
