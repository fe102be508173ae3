// The seams around the driver's turn: a layer that rewrites frames wraps the
// RTU transport without the loop knowing, and a gate that holds a station
// back answers "nothing received" to the driver without touching the wire,
// so the driver's own retry and give-up rules run.
#include "driver_fixture.h"
#include "loop/exchange_loop.h"
#include "modbus/rtu_crc.h"
#include "scripted_line.h"

namespace {

constexpr qint64 Ms = MicrosecondsPerMs;
const char TwoWords[] = R"([{"name": "pair", "area": 3, "address": "0", "type": "uint32"}])";

// Sends every request to another station and gives the reply back as the
// driver's request expects it: the station byte and the CRC rewritten.
class StationRewrite final : public Transport {
public:
    StationRewrite(Transport &inner, quint8 station) : inner_(inner), station_(station) {}

    void exchange(const TransportRequest &request, TransportReply *reply) override
    {
        TransportRequest moved = request;
        moved.bytes = Restamp(request.bytes.left(request.size), station_);
        inner_.exchange(moved, reply);
        if (reply->received > 0) {
            back_ = Restamp(*reply->bytes, quint8(request.bytes[0]));
            reply->bytes = &back_;
        }
    }
    QString errorText() const override { return inner_.errorText(); }

private:
    static QByteArray Restamp(const QByteArray &frame, quint8 station)
    {
        QByteArray out = frame.left(frame.size() - 2); // without the CRC
        out[0] = char(station);
        AppendCrc(out);
        return out;
    }
    Transport &inner_;
    quint8 station_;
    QByteArray back_;
};

class HoldStation final : public ExchangeGate {
public:
    explicit HoldStation(int station) : station_(station) {}
    bool admit(const FrameFacts &frame) override { return frame.station != station_; }

private:
    int station_;
};

class Seams : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        settings.timing.responseTimeoutUs = 100 * Ms;
        settings.silenceUs = 0;
    }
    FakeClock clock;
    ScriptedLine line{clock};
    ExchangeSettings settings;
};

TEST_F(Seams, ARewritingLayerAroundTheRtuTransportIsInvisibleToTheLoop)
{
    declare(TwoWords);
    // Only station 7 answers, with words 0x1234 and 0x5678.
    line.onSend = [&](const QByteArray &sent, qint64 at) {
        QByteArray reply = QByteArray::fromHex("07040412345678");
        AppendCrc(reply);
        if (sent.at(0) == 7)
            line.arrive(at + 5 * Ms, reply);
    };
    RtuTransport rtu(line, clock, settings);
    StationRewrite rewrite(rtu, 7);
    ExchangeLoop loop(api(), rewrite, clock);
    ExchangeRecord rec;
    ASSERT_TRUE(loop.step(&rec));
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(quint8(line.sent[0].at(0)), 7) << "the wire saw the rewritten station";
    EXPECT_EQ(rec.frame.station, 1) << "the record keeps the driver's own request";
    EXPECT_EQ(rec.kind, ReplyKind::Good);
    EXPECT_EQ(rec.resultCode, orvex::ResultGood);
    QByteArray bytes;
    api().GetRegisterData(nullptr, orvex::WordArea, QStringLiteral("0"), 1, bytes, 2);
    EXPECT_EQ(bytes.toHex(), QByteArray("34127856"));
}

TEST_F(Seams, AGateHoldingAStationBackLeavesTheWireAloneAndTheDriverGivesUp)
{
    info.retryLimit = 1;
    declare(TwoWords);
    HoldStation gate(1);
    ExchangeLoop loop(api(), line, clock, settings);
    loop.setGate(&gate);
    ExchangeRecord first;
    ExchangeRecord second;
    ASSERT_TRUE(loop.step(&first));
    ASSERT_TRUE(loop.step(&second));
    EXPECT_TRUE(line.sent.empty()) << "nothing went on the wire";
    EXPECT_EQ(line.receiveCalls, 0);
    EXPECT_TRUE(first.skipped);
    EXPECT_EQ(first.kind, ReplyKind::Timeout);
    EXPECT_EQ(first.resultCode, orvex::ResultRetry);
    EXPECT_TRUE(second.resent);
    EXPECT_EQ(orvex::GiveUpRangeOf(second.resultCode), orvex::GiveUpNothing) << second.resultCode;
    EXPECT_EQ(second.doneUs, second.sentUs) << "no wait either";
}

} // namespace
