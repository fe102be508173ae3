// Replies taken only for their own request: the RTU transport on a scripted
// line drops another station's reply, a wrong function and a wrong byte
// count, goes on reading until its timeout, and after a timeout drains the
// line for the guard time so a late reply never reaches the next request.
#include "scripted_line.h"
#include "transport/rtu/reply_match.h"
#include "transport/rtu/rtu_transport.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 Ms = MicrosecondsPerMs;

// Read two input registers of station 1.
const char Request[] = "0104759500027BEB";
const char Own[] = "0104041234567880B0";

class ReplyMatch : public ::testing::Test {
protected:
    ReplyMatch()
    {
        settings.timing.responseTimeoutUs = 200 * Ms;
        settings.timing.interCharacterUs = 5 * Ms;
        settings.silenceUs = 0;
        settings.lateGuardUs = 100 * Ms;
    }
    TransportReply run(RtuTransport &t)
    {
        TransportRequest r;
        r.bytes = Hex(Request);
        r.size = int(r.bytes.size());
        r.expectedLength = 9;
        TransportReply reply;
        t.exchange(r, &reply);
        return reply;
    }
    FakeClock clock;
    ScriptedLine line{clock};
    RtuSettings settings;
};

TEST_F(ReplyMatch, AFrameThatBelongsElsewhereIsDroppedAndTheReadGoesOn)
{
    struct Row {
        const char *what;
        const char *stray;
    };
    const Row rows[] = {
        {"another station's reply of the right length", "0204041234567880B0"},
        {"another function", "0103041234567880B0"},
        {"a wrong byte count", "0104061234567880B0"},
        {"another station's exception", "0284020000"},
    };
    for (const Row &r : rows) {
        for (const bool ownFollows : {true, false}) {
            line.onSend = [&](const QByteArray &, qint64 at) {
                line.arrive(at + 10 * Ms, Hex(r.stray));
                if (ownFollows)
                    line.arrive(at + 50 * Ms, Hex(Own));
            };
            RtuTransport t(line, clock, settings);
            const qint64 start = clock.now;
            const TransportReply reply = run(t);
            const QByteArray got(reply.bytes->constData(), reply.received);
            if (ownFollows) {
                EXPECT_EQ(got, Hex(Own)) << r.what;
                EXPECT_EQ(reply.verdict, TransportVerdict::Replied) << r.what;
            } else {
                EXPECT_TRUE(got.isEmpty()) << r.what;
                EXPECT_EQ(reply.verdict, TransportVerdict::Timeout) << r.what;
                EXPECT_GE(reply.doneUs - start, 200 * Ms)
                    << r.what << ": the read goes on until the timeout";
            }
            EXPECT_EQ(reply.staleBytes, int(Hex(r.stray).size())) << r.what;
            clock.now += 1000 * Ms;
            line.discardInput();
        }
    }
}

TEST_F(ReplyMatch, ALateReplyIsDrainedAfterTheTimeoutNotTakenForTheNextRequest)
{
    int sent = 0;
    line.onSend = [&](const QByteArray &, qint64 at) {
        if (sent++ == 0)
            line.arrive(at + 250 * Ms, Hex(Own)); // after the 200 ms timeout, within the guard
        else
            line.arrive(at + 10 * Ms, Hex("0104040102030400FF"));
    };
    RtuTransport t(line, clock, settings);
    const TransportReply first = run(t);
    EXPECT_EQ(first.verdict, TransportVerdict::Timeout);
    EXPECT_EQ(first.staleBytes, int(Hex(Own).size())) << "drained within the guard";
    const TransportReply second = run(t);
    EXPECT_EQ(QByteArray(second.bytes->constData(), second.received), Hex("0104040102030400FF"));
    EXPECT_EQ(second.staleBytes, 0);
}

TEST(ReplyBelongs, TheFieldsThatTieAReplyToItsRequest)
{
    struct Row {
        const char *request;
        const char *reply;
        bool belongs;
    };
    const Row rows[] = {
        {"0104759500027BEB", "0104041234567880B0", true}, // its own
        {"0104759500027BEB", "0184020000", true},         // its exception
        {"0104759500027BEB", "01", true}, // too short to tell: the driver's length check judges it
        {"010100000009FC0C", "01010201FF0000", true},    // 9 coils in 2 bytes
        {"010100000009FC0C", "01010101FF00", false},     // 9 coils in 1 byte
        {"0106000100051809", "0106000100051809", true},  // a write's echo
        {"0106000100051809", "0110000100055809", false}, // another write's
        {"0106000100051809", "0206000100055809", false},
        // No RTU frame (its checksum is no CRC): nothing to hold the reply against.
        {"0106000100050000", "0206000100050000", true},
    };
    for (const Row &r : rows) {
        const QByteArray request = Hex(r.request);
        const QByteArray reply = Hex(r.reply);
        EXPECT_EQ(ReplyBelongsTo(request.constData(), int(request.size()), reply.constData(),
                                 int(reply.size())),
                  r.belongs)
            << r.request << " / " << r.reply;
    }
}

} // namespace
