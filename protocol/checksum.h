// The two checksums: CRC-16/MODBUS for the CRC framing and every reply, and
// the additive byte sum of the sum framing.
#ifndef ORVEX_PROTOCOL_CHECKSUM_H
#define ORVEX_PROTOCOL_CHECKSUM_H

#include <QtCore/QtGlobal>

// The length is a 16-bit quantity: a larger value counts modulo 65536.
quint16 CalcCrc16(const void *data, quint16 length);
qint32 CalcSum(const void *data, quint16 length);

#endif // ORVEX_PROTOCOL_CHECKSUM_H
