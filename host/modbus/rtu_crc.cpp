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

// Bytes taken in one step of the sliced form below.
constexpr int SliceBytes = 8;
using CrcTables = std::array<std::array<quint16, ByteValues>, SliceBytes>;

// tables[0] is the one-byte table. tables[k][v] is what byte value v adds
// when k more bytes follow it: its remainder carried through k steps of
// zero bytes. A reply runs to 256 bytes and the host closes every Modbus TCP
// reply with a CRC, so eight bytes are taken per step, their lookups
// independent of each other, instead of one lookup waiting on the last.
constexpr CrcTables BuildCrcTables()
{
    CrcTables tables{};
    for (int value = 0; value < ByteValues; ++value)
        tables[0][size_t(value)] = ByteRemainder(quint16(value));
    for (int k = 1; k < SliceBytes; ++k) {
        for (int value = 0; value < ByteValues; ++value) {
            const quint16 before = tables[size_t(k - 1)][size_t(value)];
            tables[size_t(k)][size_t(value)] = quint16((before >> 8) ^ tables[0][before & 0xFFu]);
        }
    }
    return tables;
}

constexpr CrcTables Tables = BuildCrcTables();

quint16 Lookup(int followingBytes, unsigned value)
{
    return Tables[size_t(followingBytes)][value & 0xFFu];
}

} // namespace

quint16 Crc16Modbus(const char *data, int size)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(data);
    quint16 crc = CrcInitial;
    int i = 0;
    // The register meets the first two bytes of a step; the other six enter
    // as they are.
    for (; i + SliceBytes <= size; i += SliceBytes) {
        const quint8 *b = bytes + i;
        crc = quint16(Lookup(7, crc ^ b[0]) ^ Lookup(6, (crc >> 8) ^ b[1]) ^ Lookup(5, b[2]) ^
                      Lookup(4, b[3]) ^ Lookup(3, b[4]) ^ Lookup(2, b[5]) ^ Lookup(1, b[6]) ^
                      Lookup(0, b[7]));
    }
    for (; i < size; ++i)
        crc = quint16((crc >> 8) ^ Lookup(0, crc ^ bytes[i]));
    return crc;
}

void AppendCrc(QByteArray &frame)
{
    const int size = int(frame.size());
    frame.resize(size + RtuLength::Crc);
    PutCrc(frame.data(), size);
}

void PutCrc(char *frame, int size)
{
    const quint16 crc = Crc16Modbus(frame, size);
    frame[size] = char(crc & 0xFF);   // CRC low byte
    frame[size + 1] = char(crc >> 8); // CRC high byte
}

void FillCrc(QByteArray &frame)
{
    PutCrc(frame.data(), int(frame.size()) - RtuLength::Crc);
}

bool HasGoodCrc(const char *frame, int size)
{
    if (size < RtuLength::Crc + 1)
        return false;
    const quint16 crc = Crc16Modbus(frame, size - RtuLength::Crc);
    return quint8(frame[size - 2]) == (crc & 0xFF) && quint8(frame[size - 1]) == (crc >> 8);
}
