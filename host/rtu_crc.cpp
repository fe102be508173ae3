/*
 * Computes the CRC-16/MODBUS that closes an RTU frame, appends it low byte first and checks it on
 * a given frame.
 */
#include "rtu_crc.h"

namespace {
constexpr quint16 CrcInitial = 0xFFFF;
constexpr quint16 CrcPolynomialReflected = 0xA001;
constexpr int CrcBytes = 2;
} // namespace

quint16 Crc16Modbus(const char *data, int size)
{
    quint16 crc = CrcInitial;
    for (int i = 0; i < size; ++i) {
        // The cast keeps bytes from 0x80 up from sign-extending into the high byte of the CRC.
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? quint16((crc >> 1) ^ CrcPolynomialReflected) : quint16(crc >> 1);
    }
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
    // The shortest frame accepted has one byte before its two CRC bytes.
    if (size < CrcBytes + 1)
        return false;
    const quint16 crc = Crc16Modbus(frame, size - CrcBytes);
    return quint8(frame[size - 2]) == (crc & 0xFF) && quint8(frame[size - 1]) == (crc >> 8);
}
