// Names for every code, offset and length of the request frames and of the
// replies they expect, in both framings.
#ifndef ORVEX_PROTOCOL_FRAME_LAYOUT_H
#define ORVEX_PROTOCOL_FRAME_LAYOUT_H

#include "orvex.h"

#include <QtCore/QtGlobal>

#include <limits>
#include <optional>

// Modbus function codes the CRC framing sends (Modbus Application Protocol
// V1.1b3, 6.1 to 6.12).
enum class FunctionCode : quint8 {
    ReadCoils = 0x01,
    ReadDiscreteInputs = 0x02,
    ReadInputRegisters = 0x04,
    WriteSingleCoil = 0x05,
    WriteSingleRegister = 0x06,
    WriteMultipleRegisters = 0x10,
};

using orvex::AuxBitArea;
using orvex::BitsPerByte;
using orvex::BytesPerWord;
using orvex::CoilArea;
using orvex::InputBitArea;
using orvex::IsBitArea;
using orvex::WordArea;

// The PLC publishes each area at a fixed Modbus address: index + offset,
// sent as a 16-bit field, so a sum past 65535 wraps.
constexpr quint32 InputBitReadOffset = 10001;
constexpr quint32 CoilOffset = 1;
constexpr quint32 AuxBitReadOffset = 10321;
constexpr quint32 AuxBitWriteOffset = 321;
constexpr quint32 InputRegisterReadOffset = 30101;
constexpr quint32 RegisterWriteOffset = 40101;

// A single-coil write carries 0xFF00 for ON and 0x0000 for OFF; only a value
// byte of exactly 1 means ON.
constexpr quint8 CoilOnValueByte = 1;
constexpr quint16 CoilOnField = 0xFF00;
constexpr quint16 CoilOffField = 0x0000;

// Lengths of the CRC framing. Every request of functions 1, 2, 4, 5 and 6 is
// station, function, two 16-bit fields and the CRC; function 16 adds a byte
// count and the register bytes to its 7-byte head.
constexpr qint32 CrcLength = 2;
constexpr qint32 FixedRequestLength = 8;
constexpr qint64 MultipleWriteHeadLength = 7;
constexpr qint32 SingleRegisterCount = 1;

// Lengths of the sum framing: a length byte and twenty field bytes make the
// 21-byte header, one checksum byte closes the frame, so a read is 22 bytes
// and a write 22 + its value bytes.
constexpr qint32 SumHeaderLength = 21;
constexpr qint32 SumChecksumLength = 1;
constexpr qint32 SumFrameOverhead = SumHeaderLength + SumChecksumLength;
constexpr int SumLengthPosition = 0;

// Replies are Modbus RTU in both framings. A read reply is station, function,
// byte count, the data and the CRC; a write reply is the 8-byte echo.
constexpr qint32 ReadReplyHeadLength = 3;
constexpr qint32 ReadReplyDataOffset = ReadReplyHeadLength;
constexpr qint32 WriteReplyLength = 8;

// Station 0 is the broadcast address: the request goes out, nothing comes back.
constexpr qint32 BroadcastStation = 0;

// Where the reply to one request lies: how many bytes to accept and where its
// payload sits. This is the one place that answers "how long is the reply".
struct ReplyShape {
    qint32 expectedLength = 0;
    qint32 dataOffset = 0;
    qint32 dataLength = 0;
};

inline bool FitsLength(qint64 length)
{
    return length >= 0 && length <= std::numeric_limits<qint32>::max();
}

// The reply to a read carrying dataBytes payload bytes. A negative payload
// (a negative count) or one whose reply length no 32-bit field can hold has
// no reply that could exist, so no request is built for it.
inline std::optional<ReplyShape> ReadReply(qint64 dataBytes)
{
    const qint64 expected = ReadReplyHeadLength + dataBytes + CrcLength;
    if (dataBytes < 0 || !FitsLength(expected))
        return std::nullopt;
    return ReplyShape{qint32(expected), ReadReplyDataOffset, qint32(dataBytes)};
}

inline ReplyShape WriteReply()
{
    return ReplyShape{WriteReplyLength, 0, 0};
}

// A broadcast expects no reply at all, whatever the request.
inline ReplyShape ForStation(ReplyShape shape, qint32 station)
{
    return station == BroadcastStation ? ReplyShape{} : shape;
}

#endif // ORVEX_PROTOCOL_FRAME_LAYOUT_H
