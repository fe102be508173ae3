// RTU timing: silences and wire times by baud rate, and how one reply is read
// against its deadlines, on a fake clock.
#include "scripted_line.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr qint64 Ms = MicrosecondsPerMs;

TEST(FrameSilence, IsThreeAndAHalfElevenBitCharactersUpTo19200AndFixedAbove)
{
    struct Row {
        int baud;
        qint64 silenceUs; // 38.5 / baud s to the nearest microsecond; 1750 us above 19200
    };
    const std::array<Row, 6> rows{{
        {1200, 32083},
        {4800, 8021},
        {9600, 4010},
        {19200, 2005},
        {38400, 1750},
        {115200, 1750},
    }};
    for (const Row &r : rows)
        EXPECT_EQ(FrameSilenceUs(r.baud), r.silenceUs) << r.baud << " baud";
}

struct ReadCase {
    const char *name;
    std::vector<std::pair<qint64, const char *>> arrivals; // ms after the start, hex bytes
    int expected;
    int received;
    qint64 endsAtMs; // when ReadReply returns
};

class ReadReplyTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadReplyTest, StopsAtTheRightByteAndTime)
{
    const ReadCase &c = GetParam();
    FakeClock clock;
    const qint64 start = clock.now;
    ScriptedLine line(clock);
    for (const auto &[atMs, hex] : c.arrivals)
        line.arrive(start + atMs * Ms, Hex(hex));
    ReplyTiming timing;
    timing.responseTimeoutUs = 1000 * Ms;
    timing.interCharacterUs = 20 * Ms;
    char buffer[64] = {};
    const ReplyRead read = ReadReply(line, clock, buffer, c.expected, timing);
    EXPECT_EQ(read.received, c.received);
    EXPECT_FALSE(read.lineFailed);
    EXPECT_EQ(clock.now - start, c.endsAtMs * Ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReplyTest,
    ::testing::Values(
        ReadCase{"WholeReplyAtOnce",
                 {{5, "01040412345678"
                      "80B0"}},
                 9,
                 9,
                 5},
        ReadCase{"InPiecesWithinTheGap", {{5, "010404"}, {8, "1234"}, {12, "567880B0"}}, 9, 9, 12},
        ReadCase{"NothingComesTimeoutRuns", {}, 9, 0, 1000},
        ReadCase{"ReplyAfterTheTimeoutIsNotWaitedFor",
                 {{1200, "01040412345678"
                         "80B0"}},
                 9,
                 0,
                 1000},
        ReadCase{"ShortReplyEndsAfterTheGap", {{5, "01040412"}}, 9, 4, 25},
        ReadCase{"PauseLongerThanTheGapCutsTheReply",
                 {{5, "010404"},
                  {40, "12345678"
                       "80B0"}},
                 9,
                 3,
                 25},
        ReadCase{"ExceptionReplyEndsAtOnce", {{5, "018302C0F1"}}, 9, 5, 5},
        ReadCase{"ExtraBytesStayOnTheLine",
                 {{5, "01040412345678"
                      "80B0"
                      "FFFF"}},
                 9,
                 9,
                 5}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// A serial line delivers a reply one character time after another. Once the
// first byte is in, the reader sleeps while the rest crosses the wire instead
// of waking for each byte, and still stops where the reply stops.
TEST(ReadReplyOnAWire, TakesTheRestOfAReplyInOneSleepNotOneWakeAByte)
{
    constexpr int Baud = 19200;
    struct Row {
        const char *name;
        const char *hex;    // the bytes that come, one character time apart
        int expected;       // what the request expects
        int received;       // what the read stores
        int atMostCalls;    // receive calls (one a byte before)
        qint64 endsAfterUs; // after the first byte arrived
    };
    const qint64 ch = CharacterTimeUs(Baud);
    const qint64 gap = 20 * Ms;
    const std::array<Row, 3> rows{{
        {"WholeReply", "0104041234567880B0", 9, 9, 3, 8 * ch},
        {"ExceptionReply", "018302C0F1", 9, 5, 2, 4 * ch},
        // The device stops after three bytes: the gap rule still ends it.
        {"CutReply", "010404", 9, 3, 3, 10 * ch + gap},
    }};
    for (const Row &r : rows) {
        FakeClock clock;
        ScriptedLine line(clock);
        const QByteArray bytes = Hex(r.hex);
        const qint64 first = clock.now + 5 * Ms;
        for (int i = 0; i < bytes.size(); ++i)
            line.arrive(first + i * ch, bytes.mid(i, 1));
        ReplyTiming timing;
        timing.interCharacterUs = gap;
        timing.characterUs = ch;
        char buffer[64] = {};
        const ReplyRead read = ReadReply(line, clock, buffer, r.expected, timing);
        EXPECT_EQ(read.received, r.received) << r.name;
        EXPECT_EQ(QByteArray(buffer, read.received), bytes.left(r.received)) << r.name;
        EXPECT_LE(line.receiveCalls, r.atMostCalls) << r.name;
        EXPECT_EQ(clock.now - first, r.endsAfterUs) << r.name;
    }
}

TEST(LinePacer, HoldsTheNextRequestUntilTheFrameAndTheSilenceArePast)
{
    struct Row {
        qint64 setting;
        qint64 silenceUs;
    };
    // The silence of 9600 baud, none (a line without wire timing), and one
    // given by the user.
    const std::array<Row, 3> rows{{{SilenceFromBaud, 4010}, {0, 0}, {700, 700}}};
    for (const Row &r : rows) {
        FakeClock clock;
        LinePacer pacer(clock, 9600, r.setting);
        const qint64 start = clock.now;
        pacer.waitForSilence();
        EXPECT_EQ(clock.now, start) << "an idle line needs no wait; setting " << r.setting;

        // 8 x 11 bits at 9600 baud: 9167 us on the wire, whatever the silence.
        pacer.requestSent(8);
        pacer.waitForSilence();
        EXPECT_EQ(clock.now - start, 9167 + r.silenceUs) << "setting " << r.setting;

        clock.now += 1000;
        pacer.replyReceived();
        const qint64 received = clock.now;
        clock.now += 300;
        pacer.waitForSilence();
        EXPECT_EQ(clock.now - received, qMax(r.silenceUs, qint64(300))) << "setting " << r.setting;
    }
}

} // namespace
