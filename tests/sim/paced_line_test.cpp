// The paced line in real exchanges: request bytes written to the host's pty
// end, replies read back from it with the time each came, libmodbus answering
// behind the line's framing.
//
// Times are only ever checked strictly from below: a loaded machine can make
// a byte late, never early, so "no sooner than the wire allows" cannot fail
// by scheduling. Upper bounds are loose and only catch a line that stalls.
#include "paced_exchange.h"

#include "sim/line_relay.h"
#include "sim/line_timing.h"
#include "sim/paced_line.h"

#include <gtest/gtest.h>

#include <bitset>
#include <ctime>
#include <random>
#include <string>

namespace {

using namespace pacedtest;
using orvexsim::LineTiming;
using orvexsim::PacedLine;
using orvexsim::Parity;
using orvexsim::StationBehaviour;

constexpr int ReplyTimeoutMs = 3000;
// A host's timeout in these tests: far above any reply of a few bytes.
constexpr int HostTimeoutMs = 150;
// Loose upper bound on a reply: its wire time, half again, and this.
constexpr std::int64_t SlackNs = 300 * NsPerMs;
constexpr std::int64_t NsPerUs = 1000;

void SleepUntil(std::int64_t deadlineNs)
{
    const timespec until{time_t(deadlineNs / 1000000000), long(deadlineNs % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

std::string Hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

// Worked by hand: bits = 1 + 8 + parity + stop; a character is bits / baud,
// rounded up to the nanosecond; t3.5 and t1.5 are 3.5 and 1.5 characters up
// to 19 200 baud and 1.75 ms and 0.75 ms above.
TEST(LineTiming, CharacterAndSilenceTimes)
{
    struct Case {
        LineTiming timing;
        int bits;
        std::int64_t characterNs, frameEndNs, innerGapNs;
    };
    const Case cases[] = {
        {{9600, Parity::None, 1}, 10, 1041667, 3645833, 1562500},
        {{19200, Parity::Even, 1}, 11, 572917, 2005208, 859375},
        {{19200, Parity::Odd, 2}, 12, 625000, 2187500, 937500},
        {{115200, Parity::None, 2}, 11, 95487, 1750000, 750000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timing.baud);
        EXPECT_EQ(c.timing.bitsPerCharacter(), c.bits);
        EXPECT_EQ(c.timing.characterNs(), c.characterNs);
        EXPECT_EQ(c.timing.frameEndSilenceNs(), c.frameEndNs);
        EXPECT_EQ(c.timing.innerGapLimitNs(), c.innerGapNs);
    }
    // 263 bytes of a 125-register read at 9600 8N1 is 2630 bits: 273.958 ms.
    EXPECT_EQ(orvexsim::ExchangeWireNs({9600, Parity::None, 1}, 8, 255, 2000000),
              273958334 + 2 * 3645833 + 2000000);
}

class PacedLineTest : public ::testing::Test {
protected:
    void startLine(LineTiming timing, std::vector<int> stations = {1, 2}, quint32 seed = 1)
    {
        line_ = std::make_unique<PacedLine>(std::move(stations), timing, seed);
        QString error;
        ASSERT_TRUE(line_->start(&error)) << error.toStdString();
        fd_ = line_->hostFd();
    }

    // Writes request and reads its reply; the write's time in *sentAt.
    TimedBytes exchange(const QByteArray &request, int replyBytes, int timeoutMs = ReplyTimeoutMs,
                        std::int64_t *sentAt = nullptr)
    {
        const std::int64_t before = orvexsim::MonotonicNowNs();
        EXPECT_TRUE(WriteBytes(fd_, request));
        if (sentAt)
            *sentAt = before;
        return ReadTimed(fd_, replyBytes, timeoutMs);
    }

    bool answered(const QByteArray &request, int replyBytes, int timeoutMs = HostTimeoutMs)
    {
        return exchange(request, replyBytes, timeoutMs).bytes.size() == replyBytes;
    }

    std::unique_ptr<PacedLine> line_;
    int fd_ = -1;
};

// Every byte of the largest read reply comes no sooner than the wire could
// have carried it: the request, its frame-end silence, the turnaround, and
// one character per reply byte up to and including this one.
TEST_F(PacedLineTest, ReplyBytesNeverComeSoonerThanTheirCharacterTimes)
{
    const LineTiming timings[] = {
        {9600, Parity::None, 1}, {19200, Parity::Even, 1}, {115200, Parity::None, 2}};
    constexpr int Words = 125;
    for (const LineTiming &timing : timings) {
        SCOPED_TRACE(timing.baud);
        startLine(timing);
        for (int i = 0; i < Words; ++i)
            line_->server().memory(1).setWord(i, quint16(0x0100 + i));
        std::int64_t sentAt = 0;
        const TimedBytes reply =
            exchange(ReadRequest(1, 0, Words), ReadReplyBytes(Words), ReplyTimeoutMs, &sentAt);
        ASSERT_EQ(reply.bytes.size(), ReadReplyBytes(Words));
        // Station, function, byte count, then the words, high byte first.
        EXPECT_EQ(Hex(reply.bytes.left(5)), "01 04 fa 01 00");
        EXPECT_EQ(quint8(reply.bytes[3 + 2 * (Words - 1)]), 0x01);
        EXPECT_EQ(quint8(reply.bytes[4 + 2 * (Words - 1)]), quint8(Words - 1));

        const std::int64_t replyStart = sentAt + timing.charactersNs(ReadRequestBytes) +
                                        timing.frameEndSilenceNs() +
                                        StationBehaviour::DefaultTurnaroundUs * NsPerUs;
        for (int k = 0; k < reply.bytes.size(); ++k) {
            ASSERT_GE(reply.times[size_t(k)], replyStart + timing.charactersNs(k + 1))
                << "byte " << k;
        }
        const std::int64_t wire = replyStart - sentAt + timing.charactersNs(ReadReplyBytes(Words));
        EXPECT_LT(reply.times.back() - sentAt, wire + wire / 2 + SlackNs);
        line_->stop();
    }
}

// A frame ends on 3.5 characters of silence and breaks on a gap over 1.5
// inside it. The request is written in two pieces, the second at an absolute
// time chosen so the gap between the pieces on the wire (after the first
// piece's own character times) is the row's number of characters. At 300
// baud a character is 33 ms, so the margin of the short gaps to the limit,
// over one character, is far above scheduling noise; a late second write
// only makes a long gap longer, and every row at or past 1.5 expects no
// answer anyway. A row that expects an answer is tried again when this
// test's own second write came more than half a character late.
TEST_F(PacedLineTest, FramesAreCutBySilencesAndBrokenByGaps)
{
    struct Case {
        const char *name;
        int splitAt;          // bytes in the first piece
        double gapCharacters; // silence between the pieces on the wire
        bool corruptCrc;
        bool answered;
    };
    const Case cases[] = {
        {"in one piece", 8, 0, false, true},
        {"short gap inside", 4, 0.4, false, true},
        {"gap after the station byte", 1, 0.4, false, true},
        {"gap over 1.5 characters inside", 4, 2.5, false, false},
        {"silence past the frame's end", 4, 6, false, false},
        {"bad CRC", 8, 0, true, false},
    };
    constexpr int Attempts = 4;
    const LineTiming timing{300, Parity::None, 1};
    startLine(timing);
    line_->server().memory(1).setWord(0, 0x1234);
    const std::int64_t exchangeNs =
        orvexsim::ExchangeWireNs(timing, ReadRequestBytes, ReadReplyBytes(1),
                                 StationBehaviour::DefaultTurnaroundUs * NsPerUs);
    const int replyTimeoutMs = int(2 * exchangeNs / NsPerMs) + 200;
    quint64 discarded = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray request = ReadRequest(1, 0, 1);
        if (c.corruptCrc)
            request[7] = char(request[7] ^ 0x01);
        TimedBytes reply;
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            const std::int64_t start = orvexsim::MonotonicNowNs();
            ASSERT_TRUE(WriteBytes(fd_, request.left(c.splitAt)));
            std::int64_t lateNs = 0;
            if (c.splitAt < request.size()) {
                const std::int64_t due =
                    start + timing.charactersNs(c.splitAt) +
                    std::int64_t(c.gapCharacters * double(timing.characterNs()));
                SleepUntil(due);
                ASSERT_TRUE(WriteBytes(fd_, request.mid(c.splitAt)));
                lateNs = orvexsim::MonotonicNowNs() - due;
            }
            reply = ReadTimed(fd_, ReadReplyBytes(1), replyTimeoutMs);
            if (!c.answered || lateNs < timing.characterNs() / 2)
                break;
            ReadTimed(fd_, ReadReplyBytes(1), replyTimeoutMs); // let a late reply pass
        }
        if (c.answered) {
            EXPECT_EQ(Hex(reply.bytes), Hex(WithCrc(QByteArray::fromHex("01 04 02 12 34"))));
        } else {
            EXPECT_TRUE(reply.bytes.isEmpty()) << Hex(reply.bytes);
            EXPECT_GT(line_->framesDiscarded(), discarded);
        }
        discarded = line_->framesDiscarded();
    }
    // After all that, the line still takes a plain request.
    EXPECT_TRUE(answered(ReadRequest(1, 0, 1), ReadReplyBytes(1), ReplyTimeoutMs));
}

// Noise on the line, however long, is one broken frame; the request behind
// it, after a silence, is answered.
TEST_F(PacedLineTest, NoiseIsDiscardedAndTheLineRecovers)
{
    constexpr int NoiseBytes = 3000;
    const LineTiming timing{115200, Parity::None, 1};
    startLine(timing);
    std::mt19937 random(5);
    QByteArray noise;
    for (int i = 0; i < NoiseBytes; ++i)
        noise.append(char(random() & 0xFF));
    // Noise that happens to start with a whole good request followed by more
    // bytes is still one frame too long.
    noise.prepend(ReadRequest(1, 0, 1));
    ASSERT_TRUE(WriteBytes(fd_, noise));
    // The noise keeps the wire busy for its character times; a request
    // written meanwhile would only lengthen it.
    const int noiseMs = int(timing.charactersNs(noise.size()) / NsPerMs);
    EXPECT_TRUE(ReadTimed(fd_, 1, noiseMs + HostTimeoutMs).bytes.isEmpty());
    EXPECT_EQ(line_->framesDiscarded(), 1u);
    EXPECT_EQ(line_->framesTaken(), 0u);
    EXPECT_TRUE(answered(ReadRequest(1, 0, 1), ReadReplyBytes(1)));
}

// The reply starts a turnaround after the request's end: the line's default,
// or the station's own.
TEST_F(PacedLineTest, RepliesWaitForTheirStationsTurnaround)
{
    const LineTiming timing{19200, Parity::Even, 1};
    startLine(timing);
    struct Case {
        int station;
        std::int64_t lineDefaultUs;
        std::int64_t ownUs; // below 0: none
        std::int64_t expectedUs;
    };
    const Case cases[] = {
        {1, 0, -1, 0},
        {1, 2000, -1, 2000},
        {1, 40000, -1, 40000},
        {2, 0, 60000, 60000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expectedUs);
        line_->setDefaultTurnaroundUs(c.lineDefaultUs);
        if (c.ownUs >= 0) {
            StationBehaviour own;
            own.turnaroundUs = c.ownUs;
            line_->setBehaviour(c.station, own);
        }
        std::int64_t sentAt = 0;
        const TimedBytes reply =
            exchange(ReadRequest(c.station, 0, 1), ReadReplyBytes(1), ReplyTimeoutMs, &sentAt);
        ASSERT_EQ(reply.bytes.size(), ReadReplyBytes(1));
        const std::int64_t firstByte = sentAt + timing.charactersNs(ReadRequestBytes) +
                                       timing.frameEndSilenceNs() + c.expectedUs * NsPerUs +
                                       timing.characterNs();
        EXPECT_GE(reply.times.front(), firstByte);
        EXPECT_LT(reply.times.front(), firstByte + SlackNs);
    }
    // The other station keeps the line's default.
    EXPECT_EQ(line_->behaviour(1).turnaroundUs, 0);
}

// A dead station never answers and takes no broadcast; the others go on.
TEST_F(PacedLineTest, DeadStationNeverAnswersNorTakesBroadcasts)
{
    startLine({115200, Parity::None, 1});
    StationBehaviour dead;
    dead.dead = true;
    line_->setBehaviour(2, dead);
    EXPECT_FALSE(answered(ReadRequest(2, 0, 1), ReadReplyBytes(1)));
    EXPECT_TRUE(answered(ReadRequest(1, 0, 1), ReadReplyBytes(1)));

    const quint64 served = line_->server().requestsServed();
    ASSERT_TRUE(WriteBytes(fd_, WriteRequest(0, 5, 0x0BAD)));
    for (int wait = 0; wait < 200 && line_->server().requestsServed() == served; ++wait)
        ::usleep(5000);
    EXPECT_EQ(line_->server().memory(1).word(5), 0x0BAD);
    EXPECT_EQ(line_->server().memory(2).word(5), 0);

    // Brought back, it answers again.
    line_->setBehaviour(2, StationBehaviour{});
    EXPECT_TRUE(answered(ReadRequest(2, 0, 1), ReadReplyBytes(1)));
}

// A late station answers after the host's timeout: nothing within it, the
// whole reply after the late delay. Meanwhile the line goes on: the host's
// next request, to another station, is answered first, and the late reply
// follows on its own, not mixed into it.
TEST_F(PacedLineTest, LateStationAnswersAfterTheHostsTimeout)
{
    const LineTiming timing{19200, Parity::None, 1};
    startLine(timing);
    StationBehaviour late;
    late.lateUs = 3 * HostTimeoutMs * 1000;
    line_->setBehaviour(1, late);
    line_->server().memory(1).setWord(0, 0x0042);
    line_->server().memory(2).setWord(0, 0x0077);
    std::int64_t sentAt = 0;
    const TimedBytes early =
        exchange(ReadRequest(1, 0, 1), ReadReplyBytes(1), HostTimeoutMs, &sentAt);
    EXPECT_TRUE(early.bytes.isEmpty()) << Hex(early.bytes);

    const TimedBytes other = exchange(ReadRequest(2, 0, 1), ReadReplyBytes(1), HostTimeoutMs);
    EXPECT_EQ(Hex(other.bytes), Hex(WithCrc(QByteArray::fromHex("02 04 02 00 77"))));

    const TimedBytes reply = ReadTimed(fd_, ReadReplyBytes(1), ReplyTimeoutMs);
    EXPECT_EQ(Hex(reply.bytes), Hex(WithCrc(QByteArray::fromHex("01 04 02 00 42"))));
    ASSERT_FALSE(reply.times.empty());
    EXPECT_GE(reply.times.front(), sentAt + late.lateUs * NsPerUs + timing.characterNs());
}

// A station that hears only some requests: every Nth exactly, or a seeded
// share that a second line with the same seed repeats request for request.
TEST_F(PacedLineTest, PartialStationsAnswerOnlySomeRequests)
{
    constexpr int Requests = 12;
    constexpr int Every = 3;
    startLine({115200, Parity::None, 1});
    StationBehaviour every;
    every.answerEvery = Every;
    line_->setBehaviour(1, every);
    for (int n = 1; n <= Requests; ++n)
        EXPECT_EQ(answered(ReadRequest(1, 0, 1), ReadReplyBytes(1)), n % Every == 0)
            << "request " << n;
    // The station beside it is not touched.
    EXPECT_TRUE(answered(ReadRequest(2, 0, 1), ReadReplyBytes(1)));

    constexpr int ShareRequests = 24;
    auto pattern = [&](quint32 seed) {
        startLine({115200, Parity::None, 1}, {1, 2}, seed);
        StationBehaviour share;
        share.answerShare = 0.5;
        line_->setBehaviour(2, share);
        std::string heard;
        for (int n = 0; n < ShareRequests; ++n)
            heard += answered(ReadRequest(2, 0, 1), ReadReplyBytes(1)) ? '1' : '0';
        line_->stop();
        return heard;
    };
    const std::string first = pattern(7);
    EXPECT_EQ(pattern(7), first);
    EXPECT_NE(first.find('1'), std::string::npos) << first;
    EXPECT_NE(first.find('0'), std::string::npos) << first;
}

// The fault relay in front of the paced line takes each paced reply as one
// frame when its burst gap is longer than a character: one corrupted bit in
// the whole reply, not one in every byte (as with the relay's default 1 ms).
TEST(PacedLineBehindRelay, FaultsApplyToWholePacedReplies)
{
    constexpr int Baud = 9600;
    constexpr int Words = 25;
    QString error;
    std::unique_ptr<PacedLine> line = orvexsim::StartPacedLine({1}, Baud, &error);
    ASSERT_TRUE(line) << error.toStdString();
    for (int i = 0; i < Words; ++i)
        line->server().memory(1).setWord(i, quint16(0x1111 * (i % 15)));
    orvexsim::LineRelay relay(line->hostFd(), 3);
    // Far above a character (1.04 ms) and above a busy machine's stalls of
    // the line's thread, which would split a reply in two.
    relay.setBurstGap(std::chrono::milliseconds(60));
    ASSERT_TRUE(relay.start(&error)) << error.toStdString();

    const QByteArray request = ReadRequest(1, 0, Words);
    ASSERT_TRUE(WriteBytes(relay.hostFd(), request));
    const QByteArray clean = ReadTimed(relay.hostFd(), ReadReplyBytes(Words), ReplyTimeoutMs).bytes;
    ASSERT_EQ(clean.size(), ReadReplyBytes(Words));

    orvexsim::FaultRates corrupt;
    corrupt.corrupt = 1.0;
    relay.setFaults(corrupt);
    ASSERT_TRUE(WriteBytes(relay.hostFd(), request));
    const QByteArray faulty =
        ReadTimed(relay.hostFd(), ReadReplyBytes(Words), ReplyTimeoutMs).bytes;
    ASSERT_EQ(faulty.size(), clean.size());
    size_t flipped = 0;
    for (int i = 0; i < clean.size(); ++i)
        flipped += std::bitset<8>(quint8(clean[i] ^ faulty[i])).count();
    EXPECT_EQ(flipped, 1u);
    EXPECT_EQ(relay.framesRelayed(), 2u);
}

} // namespace
