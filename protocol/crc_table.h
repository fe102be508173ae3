// The name reply checking and the host tool's benchmarks used for the table
// form of CRC-16/MODBUS, which is now the driver's only one.
#ifndef ORVEX_PROTOCOL_CRC_TABLE_H
#define ORVEX_PROTOCOL_CRC_TABLE_H

#include "protocol/checksum.h"

inline quint16 Crc16ByTable(const void *data, quint16 length)
{
    return CalcCrc16(data, length);
}

#endif // ORVEX_PROTOCOL_CRC_TABLE_H
