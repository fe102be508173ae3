// CRC-16/MODBUS by table, for checking replies.
//
// Replies run to 255 bytes, and the bit-serial CalcCrc16 spends eight shift
// steps per byte: over a 125-register reply that is most of the driver's own
// time per exchange. The table form gives the same value a byte at a time.
// Requests keep CalcCrc16: they are eight bytes in all but multi-register writes.
#ifndef ORVEX_PROTOCOL_CRC_TABLE_H
#define ORVEX_PROTOCOL_CRC_TABLE_H

#include <QtCore/QtGlobal>

// Same parameters and the same 16-bit length rule as CalcCrc16.
quint16 Crc16ByTable(const void *data, quint16 length);

#endif // ORVEX_PROTOCOL_CRC_TABLE_H
