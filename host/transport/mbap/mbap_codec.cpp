/*
 * Turns CRC-framed RTU requests into Modbus TCP frames and replies back into RTU frames. Outgoing,
 * EncodeRequestInto strips station and CRC and puts the MBAP header in front; EncodeRequest wraps
 * it into a Request. Incoming, ParseHeader reads the header, JudgeHeader matches it to the
 * request, CheckPdu tests the body, and RebuildRtuReplyInto puts station and CRC back. Nothing is
 * kept between calls, so the caller holds the transaction id, unit and function to compare with.
 * Where a check returns a text, an empty one means good.
 */
#include "transport/mbap/mbap_codec.h"

#include "modbus/frame_meaning.h"
#include "modbus/rtu_crc.h"

#include <cstring>

namespace mbap {

namespace {

using namespace FunctionCode;

// A write reply echoes address and value (or quantity): function + 2 + 2.
constexpr int WriteReplyPduBytes = 5;

// High byte first, as MBAP fields go; the CRC of an RTU frame goes low byte first.
void AppendBigEndian16(QByteArray &frame, quint16 value)
{
    frame.append(char(value >> 8));
    frame.append(char(value & 0xFF));
}

quint16 BigEndian16(const char *data)
{
    // The casts stop sign extension: 0x01 0xF4 gives 500, where a signed second byte would give
    // 65524.
    return quint16((quint8(data[0]) << 8) | quint8(data[1]));
}

// Replies to these functions carry their number of data bytes right after the function code, which
// lets CheckPdu test the length.
bool HasByteCount(quint8 function)
{
    switch (function) {
    case ReadCoils:
    case ReadDiscreteInputs:
    case ReadHoldingRegisters:
    case ReadInputRegisters:
    case ReadWriteMultipleRegisters:
        return true;
    default:
        return false;
    }
}

// Replies to these have one fixed length. A function in neither group passes CheckPdu on its code
// alone.
bool IsWrite(quint8 function)
{
    return function == WriteSingleCoil || function == WriteSingleRegister ||
           function == WriteMultipleCoils || function == WriteMultipleRegisters;
}

} // namespace

Request EncodeRequest(const QByteArray &rtuRequest, quint16 transactionId)
{
    Request request;
    request.refusal = EncodeRequestInto(rtuRequest.constData(), int(rtuRequest.size()),
                                        transactionId, &request.adu);
    // After a refusal adu is empty and has no unit id to read.
    if (request.refusal.isEmpty())
        request.unitId = quint8(request.adu[UnitIdOffset]);
    return request;
}

QString EncodeRequestInto(const char *rtuRequest, int size, quint16 transactionId, QByteArray *adu)
{
    // Standing before the checks, this also leaves adu empty on each refusal.
    adu->resize(0); // keeps the allocation for the next request
    if (size < RtuPduOffset + 1 + RtuCrcBytes)
        return QStringLiteral(
                   "request of %1 bytes is too short for a station, a function code and a CRC")
            .arg(size);
    const quint8 unitId = quint8(rtuRequest[RtuStationOffset]);
    if (unitId == ::BroadcastStation)
        return QStringLiteral("broadcasts (station 0) are not sent over Modbus TCP: "
                              "a server answers unit 0 like any other unit");
    // Tested here because the CRC is left off below: a damaged request would otherwise go out
    // looking sound.
    if (!HasGoodCrc(rtuRequest, size))
        return QStringLiteral("request does not end in a CRC-16/MODBUS; "
                              "Modbus TCP carries CRC-framed requests only");
    // An 8-byte read request leaves 5 PDU bytes, so the length field says 6 and the ADU is 12
    // bytes long.
    const int pduBytes = size - RtuPduOffset - RtuCrcBytes;
    if (pduBytes > MaxPduBytes)
        return QStringLiteral("PDU of %1 bytes exceeds the %2 a Modbus TCP frame carries")
            .arg(pduBytes)
            .arg(MaxPduBytes);
    AppendBigEndian16(*adu, transactionId);           // transaction id
    AppendBigEndian16(*adu, ModbusProtocolId);        // protocol id
    AppendBigEndian16(*adu, quint16(1 + pduBytes));   // length: unit id + PDU
    adu->append(char(unitId));                        // unit id = station
    adu->append(rtuRequest + RtuPduOffset, pduBytes); // PDU, CRC left off
    return QString();
}

// data must already hold the header up to and including the unit id.
Header ParseHeader(const char *data)
{
    Header header;
    header.transactionId = BigEndian16(data + TransactionIdOffset);
    header.protocolId = BigEndian16(data + ProtocolIdOffset);
    header.length = BigEndian16(data + LengthOffset);
    header.unitId = quint8(data[UnitIdOffset]);
    return header;
}

HeaderJudgement JudgeHeader(const Header &header, quint16 transactionId, quint8 unitId)
{
    HeaderJudgement judgement;
    if (header.protocolId != ModbusProtocolId) {
        judgement.reason =
            QStringLiteral("protocol id %1 in the reply, not 0: the peer does not speak Modbus TCP")
                .arg(header.protocolId);
        return judgement;
    }
    if (header.length < MinLength || header.length > MaxLength) {
        judgement.reason =
            QStringLiteral("MBAP length %1 outside %2..%3 (an ADU of %4 bytes, at most %5 allowed)")
                .arg(header.length)
                .arg(MinLength)
                .arg(MaxLength)
                .arg(LengthCountsFrom + int(header.length))
                .arg(MaxAduBytes);
        return judgement;
    }
    // Comes after the length test, so a Stale header has a length in range by which its PDU can be
    // skipped, and before the unit test, so a late reply from another unit is Stale and not an
    // error.
    if (header.transactionId != transactionId) {
        judgement.verdict = Verdict::Stale;
        return judgement;
    }
    if (header.unitId != unitId) {
        judgement.reason = QStringLiteral("reply from unit %1 to a request for unit %2")
                               .arg(header.unitId)
                               .arg(unitId);
        return judgement;
    }
    judgement.verdict = Verdict::Accept;
    return judgement;
}

QString CheckPdu(const QByteArray &pdu, quint8 requestFunction)
{
    return CheckPdu(pdu.constData(), int(pdu.size()), requestFunction);
}

QString CheckPdu(const char *pdu, int size, quint8 requestFunction)
{
    if (size == 0)
        return QStringLiteral("reply without a function code");
    const quint8 function = quint8(pdu[PduFunctionOffset]);
    // An exception of the right size passes as good: it is the server's answer. A request with
    // function 3 gets 0x83 here.
    if (function == (requestFunction | ExceptionFlag)) {
        if (size != ExceptionPduBytes)
            return QStringLiteral("exception reply of %1 PDU bytes, not %2")
                .arg(size)
                .arg(ExceptionPduBytes);
        return QString();
    }
    if (function != requestFunction)
        return QStringLiteral("reply function %1 to request function %2")
            .arg(function)
            .arg(requestFunction);
    if (HasByteCount(function)) {
        if (size < PduByteCountHeader)
            return QStringLiteral("reply of %1 PDU bytes has no byte count").arg(size);
        const int byteCount = quint8(pdu[PduByteCountOffset]);
        // Two registers make 6 PDU bytes with a byte count of 4, and 6 - 2 = 4. The 1 added in the
        // message is the unit id, which the MBAP length counts and size does not.
        if (byteCount != size - PduByteCountHeader)
            return QStringLiteral("MBAP length %1 does not match the reply's byte count %2")
                .arg(size + 1)
                .arg(byteCount);
    } else if (IsWrite(function) && size != WriteReplyPduBytes) {
        return QStringLiteral("MBAP length %1 does not match a write reply of %2 PDU bytes")
            .arg(size + 1)
            .arg(WriteReplyPduBytes);
    }
    return QString();
}

QByteArray RebuildRtuReply(quint8 station, const QByteArray &pdu)
{
    QByteArray frame;
    RebuildRtuReplyInto(station, pdu.constData(), int(pdu.size()), &frame);
    return frame;
}

void RebuildRtuReplyInto(quint8 station, const char *pdu, int size, QByteArray *frame)
{
    // A 6-byte PDU makes a 9-byte frame. pdu must not point into frame, as resizing may move the
    // buffer.
    frame->resize(RtuPduOffset + size + RtuCrcBytes);
    char *out = frame->data();
    out[RtuStationOffset] = char(station);              // station = unit id
    std::memcpy(out + RtuPduOffset, pdu, size_t(size)); // PDU as received
    // Comes last, since the CRC covers the station and PDU just written.
    PutCrc(out, RtuPduOffset + size);                   // CRC-16/MODBUS
}

} // namespace mbap
