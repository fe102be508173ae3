// Small writers that lay a request out field by field, in wire order.
//
// Every field keeps the low bits of the integer it is taken from; callers
// convert to the unsigned field type first, so a negative or oversized host
// value wraps without any signed arithmetic.
#ifndef ORVEX_PROTOCOL_FRAME_WRITER_H
#define ORVEX_PROTOCOL_FRAME_WRITER_H

#include "orvex.h"
#include "protocol/checksum.h"
#include "protocol/frame_layout.h"

#include <QtCore/QByteArray>

inline void AppendByte(QByteArray &frame, quint8 byte)
{
    frame.append(char(byte));
}

inline void AppendBigEndian16(QByteArray &frame, quint16 value)
{
    AppendByte(frame, quint8(value >> 8));
    AppendByte(frame, quint8(value));
}

inline void AppendBigEndian32(QByteArray &frame, quint32 value)
{
    AppendBigEndian16(frame, quint16(value >> 16));
    AppendBigEndian16(frame, quint16(value));
}

// CRC-16/MODBUS over everything written so far, low byte first (Modbus over
// Serial Line V1.02, 2.5.1.2). The span is a 16-bit quantity, like every
// checksum length in the driver.
inline void AppendCrc(QByteArray &frame)
{
    const quint16 crc = CalcCrc16(frame.constData(), quint16(frame.size()));
    AppendByte(frame, quint8(crc));
    AppendByte(frame, quint8(crc >> 8));
}

// The byte at index of the value bytes, or 0 where the host supplied none, so
// that a short value still yields a frame whose length matches its fields.
inline quint8 ValueByte(const QByteArray &value, qint64 index)
{
    return index < value.size() ? quint8(value.constData()[index]) : quint8(0);
}

// The send-queue entry for a finished request; the three unused fields stay 0.
inline CommFrame FrameFor(const QByteArray &request, const VarItem &item, ReplyShape reply)
{
    const ReplyShape shape = ForStation(reply, item.station);
    CommFrame frame;
    frame.request = request;
    frame.requestLength = qint32(request.size());
    frame.expectedReplyLength = shape.expectedLength;
    frame.replyDataOffset = shape.dataOffset;
    frame.replyDataLength = shape.dataLength;
    frame.item = item;
    return frame;
}

#endif // ORVEX_PROTOCOL_FRAME_WRITER_H
