// Modbus TCP framing for a driver that speaks RTU. The driver builds RTU
// request frames (station, PDU, CRC) and judges RTU replies; a Modbus TCP
// device wants the MBAP header instead (MODBUS Messaging on TCP/IP
// Implementation Guide V1.0b, 3.1.3):
//
//   offset 0-1  transaction id   chosen by the client, echoed by the server
//   offset 2-3  protocol id      always 0
//   offset 4-5  length           bytes that follow: unit id + PDU
//   offset 6    unit id          the RTU station
//   offset 7..  PDU              function code and data, no CRC
//
// These functions translate in both directions and judge a received header
// before a single byte past it is read, so that a length field that lies
// never makes the reader wait for, or swallow, bytes that are not there.
#ifndef ORVEX_MBAP_CODEC_H
#define ORVEX_MBAP_CODEC_H

#include "modbus/modbus_codes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace mbap {

constexpr int TransactionIdOffset = 0;
constexpr int ProtocolIdOffset = 2;
constexpr int LengthOffset = 4;
constexpr int UnitIdOffset = 6;
constexpr int PduOffset = 7;
constexpr int HeaderBytes = PduOffset;         // what precedes the PDU
constexpr int LengthCountsFrom = UnitIdOffset; // the length field counts unit id + PDU

constexpr quint16 ModbusProtocolId = 0;
constexpr int MaxPduBytes = 253;           // the serial-line ADU limit of 256 less station and CRC
constexpr int MinLength = 2;               // unit id + function code
constexpr int MaxLength = 1 + MaxPduBytes; // 254
constexpr int MaxAduBytes = LengthCountsFrom + MaxLength; // 260

// RTU frame layout, as the driver builds it: the PDU is the frame from its
// function byte up to the CRC.
constexpr int RtuStationOffset = RtuField::Station;
constexpr int RtuPduOffset = RtuField::Function;
constexpr int RtuCrcBytes = RtuLength::Crc;

// Replies whose PDU carries its own byte count right after the function code.
constexpr int PduFunctionOffset = 0;
constexpr int PduByteCountOffset = 1;
constexpr int PduByteCountHeader = 2; // function code + byte count
constexpr int ExceptionPduBytes = 2;  // function code | 0x80, exception code

struct Request {
    QByteArray adu;  // empty when refused
    QString refusal; // why the request cannot go over Modbus TCP
    quint8 unitId = 0;
};

// RTU request frame -> Modbus TCP ADU with the given transaction id. Refuses
// broadcasts (a Modbus TCP server answers unit 0 like any other, so the
// driver's "no reply comes" would be wrong), frames too short to hold a
// station, a function code and a CRC, a CRC that does not match (a sum-framed
// request has no CRC-framed equivalent) and PDUs past 253 bytes.
Request EncodeRequest(const QByteArray &rtuRequest, quint16 transactionId);
// The same into a buffer the caller keeps from one request to the next, so
// that a request costs no allocation: *adu holds the ADU, or nothing when
// refused; returns the refusal, empty when the request can go.
QString EncodeRequestInto(const char *rtuRequest, int size, quint16 transactionId, QByteArray *adu);

struct Header {
    quint16 transactionId = 0;
    quint16 protocolId = 0;
    quint16 length = 0;
    quint8 unitId = 0;
    int pduBytes() const { return int(length) - 1; }
};

// Reads the seven header bytes at data (the caller has them all).
Header ParseHeader(const char *data);

enum class Verdict {
    Accept, // the PDU that follows belongs to this request
    Stale,  // another transaction's reply: read its PDU and drop it
    Refuse, // the header cannot be trusted: read nothing more
};

struct HeaderJudgement {
    Verdict verdict = Verdict::Refuse;
    QString reason; // for Refuse
};

// Judges a header against the request it should answer. Protocol id and the
// length range are checked first, since a stale reply can only be skipped
// when its length can be believed.
HeaderJudgement JudgeHeader(const Header &header, quint16 transactionId, quint8 unitId);

// Checks that a PDU is consistent with the MBAP length it arrived under: an
// exception is two bytes, and a reply with a byte count holds exactly that
// many data bytes. Returns the reason, or an empty text when it is sound.
QString CheckPdu(const QByteArray &pdu, quint8 requestFunction);
QString CheckPdu(const char *pdu, int size, quint8 requestFunction);

// Station byte + PDU + CRC-16/MODBUS, the RTU reply the driver expects.
QByteArray RebuildRtuReply(quint8 station, const QByteArray &pdu);
// The same into a frame the caller keeps: its allocation is used again.
void RebuildRtuReplyInto(quint8 station, const char *pdu, int size, QByteArray *frame);

} // namespace mbap

#endif // ORVEX_MBAP_CODEC_H
