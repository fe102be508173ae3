// Validation of a reply against the request in flight.
//
// A reply is judged on its CRC alone, whichever framing the request used:
// every reply is Modbus RTU, CRC-16/MODBUS low byte first. Station byte,
// function code and byte count are not compared, and an exception reply is
// judged like any other; reply intake has already matched the length.
#include "protocol/reply_check.h"

#include "protocol/checksum.h"
#include "protocol/frame_layout.h"

namespace {

// Checksums span at most 65535 bytes. A longer reply would have its CRC window
// taken modulo 65536 and checked over a few leading bytes only, so it could
// pass without being sound.
constexpr qint32 MaxReplyLength = 65535;

bool CrcMatches(const QByteArray &reply, qint32 received)
{
    const qint32 window = received - CrcLength;
    const quint16 crc = CalcCrc16(reply.constData(), quint16(window));
    return quint8(reply[window]) == quint8(crc)              // CRC, low byte
           && quint8(reply[window + 1]) == quint8(crc >> 8); // CRC, high byte
}

} // namespace

ReplyVerdict JudgeReply(const CommFrame &request, const QByteArray &reply, qint32 received)
{
    const VarItem &item = request.item;
    // Checked before any byte is looked at: a broadcast has no reply to check.
    if (item.station == BroadcastStation && received == 0)
        return ReplyWithoutData;
    // Fewer than two bytes hold no CRC, more than the buffer holds cannot be
    // read: either would send the check outside the reply.
    if (received < CrcLength || received > reply.size() || received > MaxReplyLength)
        return ReplyRejected;
    if (!CrcMatches(reply, received))
        return ReplyRejected;
    switch (item.direction) {
    case orvex::ReadDirection:
        return ReplyWithData;
    case orvex::WriteDirection:
        return ReplyWithoutData;
    default:
        return ReplyRejected;
    }
}
