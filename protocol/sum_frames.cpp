// Requests of the sum framing.
//
// Instead of a Modbus request the frame carries the request's own fields: a
// length byte, twenty header bytes, the value bytes of a write and an additive
// checksum byte. No function code is chosen and no offset added, so every area
// value goes out as it is. The PLC still answers in Modbus RTU, so the reply
// expected is the one the CRC framing would get.
#include "protocol/request_frames.h"

#include "protocol/frame_layout.h"
#include "protocol/frame_writer.h"

#include <optional>

namespace {

// Byte 0 is left 0 here; FinishSumFrame fills in the total length.
void AppendSumHeader(QByteArray &frame, const VarItem &item)
{
    AppendByte(frame, 0);                            // 0: total length, set last
    AppendByte(frame, quint8(item.hostKey));         // 1: host key
    AppendByte(frame, quint8(item.direction));       // 2: direction
    AppendByte(frame, quint8(item.originMark));      // 3: origin mark
    AppendByte(frame, quint8(item.station));         // 4: station
    AppendBigEndian16(frame, quint16(item.area));    // 5-6: area
    AppendBigEndian32(frame, quint32(item.address)); // 7-10: address
    AppendBigEndian16(frame, quint16(item.count));   // 11-12: count
    AppendBigEndian32(frame, quint32(item.aux1));    // 13-16: auxiliary 1
    AppendBigEndian32(frame, quint32(item.aux2));    // 17-20: auxiliary 2
}

// The length byte counts the whole frame, checksum included, and keeps its
// low 8 bits. The checksum sums every byte before it over a 16-bit span: on a
// frame longer than 65535 bytes it covers only the first (length mod 65536)
// bytes, which always lie inside the frame.
void FinishSumFrame(QByteArray &frame)
{
    frame[SumLengthPosition] = char(quint8(frame.size() + SumChecksumLength));
    AppendByte(frame, quint8(CalcSum(frame.constData(), quint16(frame.size()))));
}

// Areas 0 to 2, taken unsigned so a negative area falls among the others,
// are answered with one data byte per counted byte, the rest with two bytes
// per register.
std::optional<ReplyShape> SumReadReply(const VarItem &item)
{
    const bool bitArea = quint32(item.area) <= quint32(AuxBitArea);
    return ReadReply(bitArea ? qint64(item.count) : qint64(BytesPerWord) * item.count);
}

} // namespace

std::optional<CommFrame> SumReadFrame(const VarItem &item)
{
    const std::optional<ReplyShape> reply = SumReadReply(item);
    if (!reply)
        return std::nullopt;
    QByteArray frame;
    frame.reserve(SumFrameOverhead);
    AppendSumHeader(frame, item);
    FinishSumFrame(frame);
    return FrameFor(frame, item, *reply);
}

// A value too long for any request length (over 2 GiB) cannot be sent.
std::optional<CommFrame> SumWriteFrame(const VarItem &item)
{
    if (!FitsLength(qint64(SumFrameOverhead) + item.value.size()))
        return std::nullopt;
    QByteArray frame;
    frame.reserve(SumFrameOverhead + item.value.size());
    AppendSumHeader(frame, item);
    frame.append(item.value); // 21..: value bytes, as stored
    FinishSumFrame(frame);
    return FrameFor(frame, item, WriteReply());
}
