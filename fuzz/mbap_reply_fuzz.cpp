// The Modbus TCP reply path: whatever bytes a peer sends after a request,
// read the way the connection reads them (seven header bytes, the verdict on
// the header before anything past it, the PDU by the header's length, stale
// replies skipped, the PDU checked against the request), must never make the
// reader take more than the length allows or hand the driver a frame it
// cannot judge.
//
// Invariants, on every input:
// - a header is accepted only with protocol id 0, a length of 2 to 254, and
//   the request's transaction id and unit id;
// - a stale header's length is within that range too, so skipping its PDU
//   never reads past what a frame can hold;
// - a PDU judged sound holds exactly its byte count's data (an exception is
//   two bytes), and the RTU frame rebuilt from it is station + PDU + a CRC
//   that checks, at most 256 bytes;
// - the request itself encodes to a header that parses back to its own
//   transaction id, unit id and length and is accepted for itself.
//
// The codec is compiled in here, so the target builds without the host tool.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "modbus/rtu_crc.h"
#include "transport/mbap/mbap_codec.h"

#include "../host/modbus/rtu_crc.cpp"
#include "../host/transport/mbap/mbap_codec.cpp"

namespace {

constexpr int MaxRtuFrame = 256;
constexpr int MaxRepliesPerInput = 8;

// A request the driver could build: station, one of its function codes, a
// 16-bit address and quantity, CRC last.
QByteArray DrawRequest(fuzz::FuzzInput &in)
{
    QByteArray rtu;
    rtu.append(char(in.InRange(1, 247)));
    rtu.append(char(in.OneOf({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0F, 0x10})));
    for (int i = 0; i < 4; ++i)
        rtu.append(char(in.Byte()));
    AppendCrc(rtu);
    return rtu;
}

void CheckRequest(const mbap::Request &request, const QByteArray &rtu, quint16 transactionId)
{
    FUZZ_CHECK(!request.adu.isEmpty());
    FUZZ_CHECK(request.adu.size() ==
               mbap::HeaderBytes + rtu.size() - mbap::RtuPduOffset - mbap::RtuCrcBytes);
    const mbap::Header header = mbap::ParseHeader(request.adu.constData());
    FUZZ_CHECK(header.transactionId == transactionId);
    FUZZ_CHECK(header.unitId == quint8(rtu[0]));
    FUZZ_CHECK(header.pduBytes() == request.adu.size() - mbap::HeaderBytes);
    FUZZ_CHECK(mbap::JudgeHeader(header, transactionId, header.unitId).verdict ==
               mbap::Verdict::Accept);
}

void CheckSoundReply(const QByteArray &pdu, quint8 unit)
{
    FUZZ_CHECK(!pdu.isEmpty() && pdu.size() <= mbap::MaxPduBytes);
    const QByteArray rtu = mbap::RebuildRtuReply(unit, pdu);
    FUZZ_CHECK(rtu.size() == 1 + pdu.size() + mbap::RtuCrcBytes && rtu.size() <= MaxRtuFrame);
    FUZZ_CHECK(quint8(rtu[mbap::RtuStationOffset]) == unit);
    FUZZ_CHECK(HasGoodCrc(rtu.constData(), int(rtu.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::FuzzInput in(data, size);
    const QByteArray rtu = DrawRequest(in);
    const quint16 transactionId = in.Raw16();
    const mbap::Request request = mbap::EncodeRequest(rtu, transactionId);
    CheckRequest(request, rtu, transactionId);
    const quint8 function = quint8(request.adu[mbap::PduOffset]);

    // The rest of the input is the peer's byte stream.
    QByteArray stream;
    while (!in.Exhausted() && stream.size() < 4 * mbap::MaxAduBytes)
        stream.append(char(in.Byte()));
    int at = 0;
    for (int reply = 0; reply < MaxRepliesPerInput; ++reply) {
        if (stream.size() - at < mbap::HeaderBytes)
            break; // the connection waits out its deadline: a timeout
        const mbap::Header header = mbap::ParseHeader(stream.constData() + at);
        at += mbap::HeaderBytes;
        const mbap::HeaderJudgement judgement =
            mbap::JudgeHeader(header, transactionId, request.unitId);
        if (judgement.verdict == mbap::Verdict::Refuse) {
            FUZZ_CHECK(!judgement.reason.isEmpty());
            break; // nothing past the header is read
        }
        FUZZ_CHECK(header.protocolId == mbap::ModbusProtocolId);
        FUZZ_CHECK(header.length >= mbap::MinLength && header.length <= mbap::MaxLength);
        if (judgement.verdict == mbap::Verdict::Accept)
            FUZZ_CHECK(header.transactionId == transactionId && header.unitId == request.unitId);
        if (stream.size() - at < header.pduBytes())
            break; // truncated: refused at the deadline
        const QByteArray pdu = stream.mid(at, header.pduBytes());
        at += header.pduBytes();
        if (judgement.verdict == mbap::Verdict::Stale)
            continue;
        if (mbap::CheckPdu(pdu, function).isEmpty())
            CheckSoundReply(pdu, request.unitId);
        break;
    }
    return 0;
}
