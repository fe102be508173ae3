// The MBAP codec against frames worked out by hand: the RTU CRCs below come
// from a bit-serial CRC-16/MODBUS written apart from the code under test
// (01 04 75 95 00 02 7B EB and 01 03 00 00 00 0A C5 CD are the usual
// published examples).
#include "transport/mbap/mbap_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

std::string Spaced(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

struct RequestCase {
    const char *name;
    QByteArray rtu;
    quint16 transactionId;
    const char *adu;     // expected ADU, or null when refused
    const char *refusal; // a word the refusal must contain
};

// A request of pduBytes PDU bytes (function 0x10, then zeros) with a sound CRC.
// The codec's own rebuild closes it: station + PDU + CRC is what a request is
// too, and that rebuild is checked against hand-made frames below.
QByteArray RtuWithPdu(int pduBytes)
{
    QByteArray pdu(pduBytes, '\0');
    pdu[0] = 0x10;
    return mbap::RebuildRtuReply(1, pdu);
}

TEST(MbapRequest, TranslatesOrRefusesEachRequestFrame)
{
    const RequestCase cases[] = {
        {"read input registers", Hex("01 04 75 95 00 02 7B EB"), 0x1234,
         "12 34 00 00 00 06 01 04 75 95 00 02", nullptr},
        {"read holding registers, largest id", Hex("01 03 00 00 00 0A C5 CD"), 0xFFFF,
         "FF FF 00 00 00 06 01 03 00 00 00 0A", nullptr},
        {"write multiple registers to station 2", Hex("02 10 00 0A 00 02 04 00 01 00 02 AC 95"), 7,
         "00 07 00 00 00 0B 02 10 00 0A 00 02 04 00 01 00 02", nullptr},
        {"broadcast", Hex("00 06 00 01 00 03 99 DA"), 1, nullptr, "station 0"},
        {"CRC does not match", Hex("01 04 75 95 00 02 7B EC"), 1, nullptr, "CRC"},
        {"sum-framed request", Hex("01 04 75 95 00 02 0F"), 1, nullptr, "CRC"},
        {"too short", Hex("01 03 C5"), 1, nullptr, "too short"},
        {"empty", QByteArray(), 1, nullptr, "too short"},
        {"PDU past 253 bytes", RtuWithPdu(254), 1, nullptr, "exceeds"},
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        const mbap::Request request = mbap::EncodeRequest(c.rtu, c.transactionId);
        if (c.adu) {
            EXPECT_EQ(Spaced(request.adu), Spaced(Hex(c.adu)));
            EXPECT_TRUE(request.refusal.isEmpty()) << request.refusal.toStdString();
        } else {
            EXPECT_TRUE(request.adu.isEmpty());
            EXPECT_TRUE(request.refusal.contains(QLatin1String(c.refusal)))
                << request.refusal.toStdString();
        }
    }
}

// The largest PDU a frame carries fills the length field to 254, the ADU to 260.
TEST(MbapRequest, LargestPduFillsTheLargestAdu)
{
    const QByteArray rtu = RtuWithPdu(mbap::MaxPduBytes);
    const mbap::Request request = mbap::EncodeRequest(rtu, 9);
    ASSERT_EQ(request.adu.size(), mbap::MaxAduBytes) << request.refusal.toStdString();
    EXPECT_EQ(Spaced(request.adu.left(mbap::HeaderBytes)), "00 09 00 00 00 FE 01");
}

struct ReplyCase {
    const char *name;
    const char *adu;         // what arrived
    mbap::Verdict verdict;   // of the header
    const char *rtuOrReason; // the RTU reply when accepted, else a word of the reason
};

// Judges the header as the connection does, then (when accepted) the PDU the
// MBAP length announces and nothing after it.
struct Outcome {
    mbap::Verdict verdict;
    QByteArray rtu;
    QString reason;
};

Outcome Receive(const QByteArray &adu, quint16 transactionId, quint8 unitId, quint8 requestFunction)
{
    const mbap::Header header = mbap::ParseHeader(adu.constData());
    const mbap::HeaderJudgement judgement = mbap::JudgeHeader(header, transactionId, unitId);
    if (judgement.verdict != mbap::Verdict::Accept)
        return {judgement.verdict, {}, judgement.reason};
    const QByteArray pdu = adu.mid(mbap::PduOffset, header.pduBytes());
    if (pdu.size() < header.pduBytes())
        return {mbap::Verdict::Refuse, {}, QStringLiteral("short")};
    const QString unsound = mbap::CheckPdu(pdu, requestFunction);
    if (!unsound.isEmpty())
        return {mbap::Verdict::Refuse, {}, unsound};
    return {mbap::Verdict::Accept, mbap::RebuildRtuReply(header.unitId, pdu), {}};
}

TEST(MbapReply, JudgesAndRebuildsReplies)
{
    using mbap::Verdict;
    // Every case answers transaction 0x0102 to unit 1; the request function is
    // 3 (read holding registers) unless the PDU says otherwise below.
    const ReplyCase reads[] = {
        {"three registers", "01 02 00 00 00 09 01 03 06 00 0B 00 16 00 21", Verdict::Accept,
         "01 03 06 00 0B 00 16 00 21 A5 68"},
        {"bytes after the announced length are not taken",
         "01 02 00 00 00 09 01 03 06 00 0B 00 16 00 21 DE AD", Verdict::Accept,
         "01 03 06 00 0B 00 16 00 21 A5 68"},
        {"exception: illegal data address", "01 02 00 00 00 03 01 83 02", Verdict::Accept,
         "01 83 02 C0 F1"},
        {"stale transaction id", "01 01 00 00 00 09 01 03 06 00 0B 00 16 00 21", Verdict::Stale,
         ""},
        {"stale id from another unit", "00 FF 00 00 00 03 07 83 02", Verdict::Stale, ""},
        {"length shorter than the byte count", "01 02 00 00 00 05 01 03 06 00 0B 00 16 00 21",
         Verdict::Refuse, "byte count"},
        {"length longer than the byte count", "01 02 00 00 00 0A 01 03 06 00 0B 00 16 00 21 00",
         Verdict::Refuse, "byte count"},
        {"exception longer than two bytes", "01 02 00 00 00 04 01 83 02 00", Verdict::Refuse,
         "exception"},
        {"length 1: no function code", "01 02 00 00 00 01 01", Verdict::Refuse, "MBAP length 1"},
        {"length 0", "01 02 00 00 00 00 01", Verdict::Refuse, "MBAP length 0"},
        {"length 255: ADU of 261 bytes", "01 02 00 00 00 FF 01 03", Verdict::Refuse, "261"},
        {"length 0xFFFF", "01 02 00 00 FF FF 01 03", Verdict::Refuse, "65535"},
        {"oversized and stale: cannot be skipped", "01 01 00 00 01 2C 01 03", Verdict::Refuse,
         "300"},
        {"protocol id 1", "01 02 00 01 00 09 01 03 06 00 0B 00 16 00 21", Verdict::Refuse,
         "protocol id 1"},
        {"RTU bytes from a transparent gateway", "01 03 06 00 0B 00 16 00 21 A5 68",
         Verdict::Refuse, "protocol id"},
        {"reply from unit 2", "01 02 00 00 00 09 02 03 06 00 0B 00 16 00 21", Verdict::Refuse,
         "unit 2"},
        {"reply to another function", "01 02 00 00 00 03 01 04 00", Verdict::Refuse, "function 4"},
    };
    for (const ReplyCase &c : reads) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Receive(Hex(c.adu), 0x0102, 1, 0x03);
        EXPECT_EQ(int(outcome.verdict), int(c.verdict)) << outcome.reason.toStdString();
        if (c.verdict == Verdict::Accept) {
            EXPECT_EQ(Spaced(outcome.rtu), Spaced(Hex(c.rtuOrReason)));
        }
        if (c.verdict == Verdict::Refuse) {
            EXPECT_TRUE(outcome.reason.contains(QLatin1String(c.rtuOrReason)))
                << outcome.reason.toStdString();
        }
    }
}

// Replies of other functions are rebuilt with their own station and CRC.
TEST(MbapReply, RebuildsWritesBitsAndOtherStations)
{
    struct Case {
        const char *name;
        const char *adu;
        quint8 unit;
        quint8 function;
        const char *rtu;
    };
    const Case cases[] = {
        {"write single register echo", "00 05 00 00 00 06 01 06 00 01 00 03", 1, 0x06,
         "01 06 00 01 00 03 98 0B"},
        {"write multiple registers", "00 05 00 00 00 06 01 10 00 0A 00 02", 1, 0x10,
         "01 10 00 0A 00 02 61 CA"},
        {"read coils", "00 05 00 00 00 04 01 01 01 05", 1, 0x01, "01 01 01 05 91 8B"},
        {"station 2", "00 05 00 00 00 05 02 03 02 00 2C", 2, 0x03, "02 03 02 00 2C FD 99"},
        {"gateway target failed to respond", "00 05 00 00 00 03 03 83 0B", 3, 0x03,
         "03 83 0B A1 37"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Receive(Hex(c.adu), 5, c.unit, c.function);
        ASSERT_EQ(int(outcome.verdict), int(mbap::Verdict::Accept)) << outcome.reason.toStdString();
        EXPECT_EQ(Spaced(outcome.rtu), Spaced(Hex(c.rtu)));
    }
    // A write reply must echo address and value: a length that cuts it short is refused.
    const Outcome cut = Receive(Hex("00 05 00 00 00 04 01 06 00 01"), 5, 1, 0x06);
    EXPECT_EQ(int(cut.verdict), int(mbap::Verdict::Refuse));
}

} // namespace
