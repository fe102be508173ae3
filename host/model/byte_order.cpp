/*
 * Converts values to and from the driver's bytes, and byte orders to and from their letter names.
 * Reading and writing go through the same two exclusive-ors, from significance to wire position to
 * buffer index, so ValueBitsAt gets back what AppendValueBits wrote. Parsing and listing names
 * both walk ByteOrdersOf, so the names offered are the names accepted.
 */
#include "model/byte_order.h"

#include <QtCore/QStringList>

namespace {

constexpr int BytesPerRegister = 2;
constexpr int BitsPerByte = 8;

// The driver's buffer is the wire with the two bytes of every register
// swapped: wire position p sits at buffer index p ^ 1.
constexpr qint64 BufferIndexOfWirePosition(qint64 p)
{
    return p ^ 1;
}

} // namespace

bool OrderFits(ByteOrder order, int valueBytes)
{
    // A mask below the width keeps p ^ swaps inside the value: on 4 bytes, mask 4 would send
    // position 0 to byte 4.
    return (valueBytes == 2 || valueBytes == 4 || valueBytes == 8) && order.swaps < valueBytes;
}

QString ByteOrderName(ByteOrder order, int valueBytes)
{
    QString name;
    for (int p = 0; p < valueBytes; ++p)
        name.append(QLatin1Char(char('A' + (p ^ order.swaps))));
    return name;
}

bool ParseByteOrder(const QString &text, int valueBytes, ByteOrder *order)
{
    for (const ByteOrder o : ByteOrdersOf(valueBytes)) {
        // The match is exact, case included; without one, *order is left as it was.
        if (text == ByteOrderName(o, valueBytes)) {
            *order = o;
            return true;
        }
    }
    return false;
}

QList<ByteOrder> ByteOrdersOf(int valueBytes)
{
    QList<ByteOrder> orders;
    // Counting up from 0 puts the natural order first: width 4 gives ABCD, BADC, CDAB, DCBA.
    for (int swaps = 0; swaps < valueBytes && swaps < 8; ++swaps) {
        if (OrderFits(ByteOrder{quint8(swaps)}, valueBytes))
            orders.append(ByteOrder{quint8(swaps)});
    }
    return orders;
}

QString ByteOrderNames(int valueBytes)
{
    QStringList names;
    for (const ByteOrder o : ByteOrdersOf(valueBytes))
        names.append(ByteOrderName(o, valueBytes));
    return names.join(QStringLiteral(", "));
}

quint64 ValueBitsAt(const QByteArray &driverBytes, qint64 first, int valueBytes, ByteOrder order)
{
    const qint64 start = first * BytesPerRegister;
    quint64 bits = 0;
    for (int significance = 0; significance < valueBytes; ++significance) {
        // An exclusive or undoes itself, so the mask that names the byte at a position also finds
        // the position of a byte. For CDAB (mask 2) the most significant byte is at wire position
        // 2, buffer index 3.
        const qint64 at = start + BufferIndexOfWirePosition(significance ^ order.swaps);
        // at() with an int index once the bounds are checked: both Qt 5 and
        // Qt 6 take it.
        const bool held = start >= 0 && at < driverBytes.size();
        const quint8 byte = held ? quint8(driverBytes.at(int(at))) : 0;
        bits = (bits << BitsPerByte) | byte;
    }
    return bits;
}

void AppendValueBits(quint64 bits, int valueBytes, ByteOrder order, QByteArray *driverBytes)
{
    const int start = int(driverBytes->size());
    driverBytes->resize(start + valueBytes);
    for (int significance = 0; significance < valueBytes; ++significance) {
        const int shift = (valueBytes - 1 - significance) * BitsPerByte;
        const qint64 wire = significance ^ order.swaps;
        (*driverBytes)[start + int(BufferIndexOfWirePosition(wire))] = char((bits >> shift) & 0xFF);
    }
}
