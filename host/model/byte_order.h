// Byte orders of values that span several registers.
//
// A device sends a register's two bytes high byte first, and a value of
// several registers in whatever order its firmware keeps. Named the way
// manuals name them, the letters are the value's bytes from the most
// significant (A) on, written in the order they arrive: "ABCD" is a 32-bit
// value sent big-endian, "CDAB" the same with its two registers swapped.
//
// Every order in use is a combination of three swaps: the bytes within each
// register, the registers within each 32-bit half, and the two 32-bit halves
// of a 64-bit value. A swap of positions is an exclusive or on the position,
// so one mask of three bits names an order: the byte arriving at position p
// is the value's byte p ^ mask. Two forms exist for 16-bit values, four for
// 32-bit and eight for 64-bit ones.
#ifndef ORVEX_HOST_MODEL_BYTE_ORDER_H
#define ORVEX_HOST_MODEL_BYTE_ORDER_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

struct ByteOrder {
    quint8 swaps = 0; // bit 0: bytes in a register; bit 1: registers; bit 2: 32-bit halves

    bool operator==(const ByteOrder &o) const { return swaps == o.swaps; }
    bool operator!=(const ByteOrder &o) const { return swaps != o.swaps; }
};

constexpr quint8 SwapBytes = 0x1;
constexpr quint8 SwapRegisters = 0x2;
constexpr quint8 SwapHalves = 0x4;

// Whether the order has a meaning for a value of that many bytes (2, 4, 8).
bool OrderFits(ByteOrder order, int valueBytes);
// "CDAB" for SwapRegisters on 4 bytes.
QString ByteOrderName(ByteOrder order, int valueBytes);
// The order of that name among the forms of the width; false when the text
// is none of them.
bool ParseByteOrder(const QString &text, int valueBytes, ByteOrder *order);
// Every form of the width, the natural (big-endian) one first.
QList<ByteOrder> ByteOrdersOf(int valueBytes);
// The names of those forms, comma-separated, for messages.
QString ByteOrderNames(int valueBytes);

// The driver's value bytes hold two bytes per register, low byte first. The
// value of valueBytes bytes whose first register is register `first` of
// them, most significant byte first in the result; a byte past the buffer
// reads as 0.
quint64 ValueBitsAt(const QByteArray &driverBytes, qint64 first, int valueBytes, ByteOrder order);
// The reverse: the value's registers appended to driver bytes.
void AppendValueBits(quint64 bits, int valueBytes, ByteOrder order, QByteArray *driverBytes);

#endif // ORVEX_HOST_MODEL_BYTE_ORDER_H
