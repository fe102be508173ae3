// CRC-16/MODBUS as the host tool needs it: to recognise a sound reply for the
// statistics and the trace, and to close the well-formed replies of the dry
// line. The driver checks replies itself; this is the tool's own reading of
// the wire, as any third-party host would have.
#ifndef ORVEX_HOST_RTU_CRC_H
#define ORVEX_HOST_RTU_CRC_H

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

// Width 16, reflected polynomial 0xA001, initial value 0xFFFF, no final XOR;
// by tables, eight bytes a step, rather than eight shift steps per byte (a
// reply runs to 256 bytes).
quint16 Crc16Modbus(const char *data, int size);

// Appends the CRC of every byte so far, low byte first as on the wire.
void AppendCrc(QByteArray &frame);
// The same in place: the CRC of the first size bytes written into the two
// bytes after them, which the caller has made room for.
void PutCrc(char *frame, int size);
// The last two bytes of a whole frame made the CRC of the bytes before them.
void FillCrc(QByteArray &frame);

// True when the last two of size bytes are the CRC of the bytes before them.
bool HasGoodCrc(const char *frame, int size);

#endif // ORVEX_HOST_RTU_CRC_H
