// The simulated PLC line checked with real frames: the memory model behind
// each function code and address, stations sharing a line, resynchronisation
// on garbage, the fault relay with a fixed seed, the demo signals, and an
// independent Modbus client (mbpoll) over a socat pair.
//
// Frames are written out by hand; their CRCs come from this file's own
// bitwise CRC-16/MODBUS, which is pinned to frames worked out independently.
// Exception codes are those of the Modbus application protocol: 02 illegal
// data address, 03 illegal data value.
#include "sim/host_line.h"
#include "sim/line_relay.h"
#include "sim/live_values.h"
#include "sim/request_framing.h"
#include "sim/rtu_server.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bitset>
#include <chrono>
#include <cstring>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Exercises the simulator from the inside out: first the CRC check and the request splitter fed
// directly with bytes, then whole exchanges over the server's line, then the same line behind a
// relay that injects faults. Most checks are tables of rows run by a parameterised test, with
// WithCrc() completing the frames and Hex() turning bytes into comparable text. Tests reach into
// server memory beside the line, to prepare what a request should find and to see what it left. A
// server or relay has to be started before its hostFd() is used. The last test needs outside
// programs and is skipped without them.
extern char **environ;

namespace {

using orvexsim::Exchange;
using orvexsim::PlcMemory;
using orvexsim::ReadLine;
using orvexsim::RtuServer;

// An upper limit only: an exchange ends as soon as the expected length has arrived, so passing
// tests do not spend it.
constexpr int ReplyTimeoutMs = 2000;
// Long enough that a reply would have come, for checks that none does.
constexpr int NoReplyWaitMs = 100;

// Bitwise CRC-16/MODBUS, written apart from the server's table-driven one.
quint16 TestCrc(const QByteArray &bytes)
{
    // The register starts at all ones and shifts right, lowest bit first, so the polynomial is
    // used in its reflected form 0xA001.
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// Hex text (spaces allowed) with its CRC appended, low byte first.
QByteArray WithCrc(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(QByteArray(hex));
    // For 01 04 75 95 00 02 the CRC is 0xEB7B, which goes on the line as 7B EB.
    const quint16 crc = TestCrc(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

bool CrcIsGood(const QByteArray &frame)
{
    // Recomputes the CRC over everything but the last two bytes and compares whole frames. Fewer
    // than three bytes cannot hold one data byte and a CRC, and the size test also keeps left()
    // from getting a negative length.
    return frame.size() >= 3 && WithCrc(frame.left(frame.size() - 2).toHex().constData()) == frame;
}

std::string Hex(const QByteArray &bytes)
{
    // Lower-case and separated by spaces; no bytes give an empty string, which is what the silence
    // checks compare with.
    return bytes.toHex(' ').toStdString();
}

template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case> &info)
{
    // The name becomes part of the test's name, so it has to be unique in its table and made of
    // letters, digits and underscores.
    return info.param.name;
}

// Complete frames with their CRCs, worked out independently of this code.
TEST(SimCrc, KnownFramesCheckAndOneBitFlipsDoNot)
{
    const char *frames[] = {
        "01 04 75 95 00 02 7B EB",    "01 01 00 01 00 10 6C 06",
        "01 02 27 19 00 08 A2 BF",    "01 05 01 46 FF 00 6C 13",
        "01 06 9C AF 12 34 9A CC",    "01 10 9C A5 00 02 04 12 34 56 78 BB DA",
        "01 04 04 12 34 56 78 80 B0",
    };
    for (const char *hex : frames) {
        const QByteArray frame = QByteArray::fromHex(QByteArray(hex));
        const auto *bytes = reinterpret_cast<const quint8 *>(frame.constData());
        // Both CRC routines must accept the frame, so an error shared by the hand-written frames
        // and one routine would still show in the other.
        EXPECT_TRUE(CrcIsGood(frame)) << hex;
        EXPECT_TRUE(orvexsim::CrcMatches(bytes, size_t(frame.size()))) << hex;
        // A CRC-16 detects each single-bit error, so no flip may pass, including flips in the CRC
        // bytes themselves. An 8-byte frame gives 64 flips.
        for (int bit = 0; bit < frame.size() * 8; ++bit) {
            QByteArray flipped = frame;
            flipped[bit / 8] = char(quint8(flipped[bit / 8]) ^ (1 << (bit % 8)));
            const auto *f = reinterpret_cast<const quint8 *>(flipped.constData());
            EXPECT_FALSE(orvexsim::CrcMatches(f, size_t(flipped.size()))) << hex << " bit " << bit;
        }
    }
}

// --- Request splitting: bytes in, requests out --------------------------------

struct SplitCase {
    std::string name;
    std::vector<QByteArray> chunks; // as they arrive
    std::vector<QByteArray> frames; // the requests that must come out, in order
};

// These two must stay above kSplitCases: objects in one file are initialised in order, and the
// table copies from them.
const QByteArray kRead = WithCrc("01 04 75 95 00 02");
// 13 bytes with the CRC. Cutting it after 9 bytes, as one row does, leaves the 7 header bytes and
// two of the four data bytes in the first chunk.
const QByteArray kWriteMany = WithCrc("02 10 9C A5 00 02 04 12 34 56 78");

std::vector<QByteArray> Bytewise(const QByteArray &bytes)
{
    std::vector<QByteArray> pieces;
    for (char c : bytes)
        pieces.push_back(QByteArray(1, c));
    return pieces;
}

// Rows with junk in front demand that the splitter finds the next good request without losing its
// first bytes. The last row holds 5 of 8 bytes and must yield nothing.
const SplitCase kSplitCases[] = {
    {"one_frame", {kRead}, {kRead}},
    {"one_frame_byte_by_byte", Bytewise(kRead), {kRead}},
    {"long_write_split_in_its_data", {kWriteMany.left(9), kWriteMany.mid(9)}, {kWriteMany}},
    {"two_frames_in_one_burst", {kRead + kWriteMany}, {kRead, kWriteMany}},
    {"garbage_bytes_first", {QByteArray::fromHex("FF 00 55") + kRead}, {kRead}},
    {"unknown_function_first", {QByteArray::fromHex("01 2B 0E 01") + kRead}, {kRead}},
    {"bad_crc_frame_first", {QByteArray::fromHex("01 04 75 95 00 02 00 00") + kRead}, {kRead}},
    // A header claiming 254 data bytes: the good frame behind it is taken
    // without waiting for bytes that never come.
    {"fake_long_header_first", {QByteArray::fromHex("01 10 9C A5 00 7F FE") + kRead}, {kRead}},
    {"fake_long_header_then_frame_later",
     {QByteArray::fromHex("01 10 9C A5 00 7F FE"), kRead},
     {kRead}},
    {"fragment_only", {kRead.left(5)}, {}},
};

// Failure messages name the row rather than dumping its bytes.
void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class Splitter : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitter, FindsExactlyTheRequests)
{
    // One splitter for all chunks, because the start of a request has to be kept until its
    // remaining bytes arrive.
    orvexsim::RequestSplitter splitter;
    std::vector<QByteArray> found;
    for (const QByteArray &chunk : GetParam().chunks) {
        splitter.append(reinterpret_cast<const quint8 *>(chunk.constData()), size_t(chunk.size()));
        orvexsim::RequestSplitter::Frame frame;
        // Emptied after each chunk, since one chunk can complete two requests. The bytes are
        // copied at once, so the result does not depend on how long frame.data stays valid.
        while (splitter.next(&frame))
            found.emplace_back(reinterpret_cast<const char *>(frame.data), frame.length);
    }
    // Stops here on a mismatch, as the loop below indexes both lists with the same i.
    ASSERT_EQ(found.size(), GetParam().frames.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(Hex(found[i]), Hex(GetParam().frames[i])) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Streams, Splitter, ::testing::ValuesIn(kSplitCases), CaseName<SplitCase>);

// --- One station's memory model through real exchanges -------------------------

class ServedLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }
    // replyLength counts the CRC bytes too. If fewer bytes come, the call returns what it has
    // after timeoutMs.
    QByteArray ask(const QByteArray &request, int replyLength, int timeoutMs = ReplyTimeoutMs)
    {
        return Exchange(server.hostFd(), request, replyLength, timeoutMs);
    }
    // Asks and expects no reply at all.
    void expectSilence(const QByteArray &request)
    {
        // Length 0 names no reply to wait for; a byte that comes anyway makes the text non-empty.
        // The wait also gives the server time to carry out a broadcast before the caller looks at
        // memory.
        EXPECT_EQ(Hex(ask(request, 0, NoReplyWaitMs)), "") << Hex(request);
    }

    RtuServer server; // stations 1 and 2
};

// One exchange with station 1: before prepares its memory, request and reply are the bytes on the
// line, and after looks at what the memory holds then.
struct MappingCase {
    std::string name;
    std::function<void(PlcMemory &)> before;
    const char *request; // without CRC
    const char *reply;   // without CRC
    std::function<void(const PlcMemory &)> after;
};

// Stand in where a row has nothing to prepare or check. Calling an empty std::function would
// throw, so each row needs a callable.
void Nothing(PlcMemory &) {}
void NoCheck(const PlcMemory &) {}

// The rows pin the address map. Function 4 finds word n at 30101 + n, functions 3, 6 and 16 at
// 40101 + n. Area 1 bit n is coil 1 + n and area 2 bit n is coil 321 + n; as inputs, area 0 starts
// at 10001 and area 2 at 10321. The last words follow from the limit 65535: 65535 - 30101 = 35434
// for function 4 and 65535 - 40101 = 25434 for function 6.
const MappingCase kMappingCases[] = {
    {"fn4_reads_word_0_at_30101",
     [](PlcMemory &m) {
         m.setWords(0, {0x1234, 0x5678});
     },
     "01 04 75 95 00 02", "01 04 04 12 34 56 78", NoCheck},
    {"fn4_reads_last_word_at_65535", [](PlcMemory &m) { m.setWord(35434, 0xBEEF); },
     "01 04 FF FF 00 01", "01 04 02 BE EF", NoCheck},
    {"fn3_reads_word_10_at_40111", [](PlcMemory &m) { m.setWord(10, 0x0102); }, "01 03 9C AF 00 01",
     "01 03 02 01 02", NoCheck},
    {"fn6_writes_word_10_at_40111", Nothing, "01 06 9C AF 12 34", "01 06 9C AF 12 34",
     [](const PlcMemory &m) { EXPECT_EQ(m.word(10), 0x1234); }},
    {"fn6_writes_last_word_at_65535", Nothing, "01 06 FF FF 00 07", "01 06 FF FF 00 07",
     [](const PlcMemory &m) { EXPECT_EQ(m.word(25434), 7); }},
    {"fn16_writes_words_0_and_1", Nothing, "01 10 9C A5 00 02 04 12 34 56 78", "01 10 9C A5 00 02",
     [](const PlcMemory &m) {
         EXPECT_EQ(m.word(0), 0x1234);
         EXPECT_EQ(m.word(1), 0x5678);
     }},
    {"fn4_below_30101_is_illegal_address", Nothing, "01 04 75 94 00 01", "01 84 02", NoCheck},
    {"fn4_past_65535_is_illegal_address", Nothing, "01 04 FF FF 00 02", "01 84 02", NoCheck},
    {"fn6_below_40101_is_illegal_address", Nothing, "01 06 9C A4 00 09", "01 86 02",
     [](const PlcMemory &m) { EXPECT_EQ(m.words(0, 4), std::vector<quint16>(4, 0)); }},
    {"fn16_quantity_0_is_illegal_value", Nothing, "01 10 9C A5 00 00 00", "01 90 03", NoCheck},
    {"fn1_reads_area1_as_coils_from_1",
     [](PlcMemory &m) {
         // Sixteen coils from coil 1 are bits 0 to 15. Bit 0 gives 01 in the first byte; bit 9 is
         // bit 1 of the second and gives 02.
         m.setBit(1, 0, true);
         m.setBit(1, 9, true);
     },
     "01 01 00 01 00 10", "01 01 02 01 02", NoCheck},
    {"fn5_writes_area1_bit_3_at_coil_4", Nothing, "01 05 00 04 FF 00", "01 05 00 04 FF 00",
     [](const PlcMemory &m) {
         // Coil 4 is area 1 bit 3. The same index in area 2 must stay clear, which shows that the
         // areas are separate.
         EXPECT_TRUE(m.bit(1, 3));
         EXPECT_FALSE(m.bit(2, 3));
     }},
    {"fn5_other_value_is_illegal_value", Nothing, "01 05 00 04 12 34", "01 85 03",
     [](const PlcMemory &m) { EXPECT_FALSE(m.bit(1, 3)); }},
    {"fn15_writes_area1_bits_0_to_9", Nothing, "01 0F 00 01 00 0A 02 A5 02", "01 0F 00 01 00 0A",
     [](const PlcMemory &m) {
         // Data bytes carry the lowest bit first: A5 gives bits 0 to 7 as 1,0,1,0,0,1,0,1, and 02
         // gives bit 8 as 0 and bit 9 as 1.
         const bool expected[] = {true, false, true, false, false, true, false, true, false, true};
         for (int i = 0; i < 10; ++i)
             EXPECT_EQ(m.bit(1, i), expected[i]) << "bit " << i;
         EXPECT_FALSE(m.bit(1, 10));
     }},
    {"fn2_reads_area0_bit_8_at_10009",
     [](PlcMemory &m) {
         // The read starts at bit 8, so bits 8 and 15 become bits 0 and 7 of the data byte: 0x81.
         m.setBit(0, 8, true);
         m.setBit(0, 15, true);
     },
     "01 02 27 19 00 08", "01 02 01 81", NoCheck},
    {"fn5_at_326_writes_area2_bit_5", Nothing, "01 05 01 46 FF 00", "01 05 01 46 FF 00",
     [](const PlcMemory &m) {
         // 0x0146 is coil 326, and 326 - 321 = 5.
         EXPECT_TRUE(m.bit(2, 5));
         EXPECT_FALSE(m.bit(1, 5));
     }},
    {"fn5_at_326_clears_area2_bit_5", [](PlcMemory &m) { m.setBit(2, 5, true); },
     "01 05 01 46 00 00", "01 05 01 46 00 00",
     [](const PlcMemory &m) { EXPECT_FALSE(m.bit(2, 5)); }},
    {"fn2_reads_area2_bit_5_at_10326", [](PlcMemory &m) { m.setBit(2, 5, true); },
     "01 02 28 56 00 01", "01 02 01 01", NoCheck},
    {"fn1_reads_area2_bit_5_as_coil_326", [](PlcMemory &m) { m.setBit(2, 5, true); },
     "01 01 01 46 00 01", "01 01 01 01", NoCheck},
    // Input 10317..10324: area 0 bits 316..319, then area 2 bits 0..3.
    {"fn2_straddles_area0_and_area2",
     [](PlcMemory &m) {
         // The eight inputs are area 0 bits 316 to 319 followed by area 2 bits 0 to 3. Bit 317 is
         // the second input (0x02) and area 2 bit 2 the seventh (0x40), together 0x42.
         m.setBit(0, 317, true);
         m.setBit(2, 2, true);
         m.setBit(1, 2, true); // area 1 must not show through
     },
     "01 02 28 4D 00 08", "01 02 01 42", NoCheck},
    // Area 1 bit 320 would be coil 321: the model makes that area 2 bit 0.
    {"area1_ends_where_area2_begins", [](PlcMemory &m) { m.setBit(1, 320, true); },
     "01 01 01 41 00 01", "01 01 01 00", NoCheck},
};

// Failure messages name the row rather than dumping its bytes.
void PrintTo(const MappingCase &c, std::ostream *os)
{
    *os << c.name;
}

class Mapping : public ServedLine, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(Mapping, RequestGetsReplyAndMemoryFollows)
{
    const MappingCase &c = GetParam();
    c.before(server.memory(1));
    // The length to wait for comes from the expected reply, so an exception row waits for 5 bytes:
    // station, function with its top bit set, code and CRC.
    const QByteArray expected = WithCrc(c.reply);
    EXPECT_EQ(Hex(ask(WithCrc(c.request), int(expected.size()))), Hex(expected));
    c.after(server.memory(1));
    // Station 2 shares the line, not the memory.
    EXPECT_EQ(server.memory(2).words(0, 16), std::vector<quint16>(16, 0));
    EXPECT_EQ(server.memory(2).bit(2, 5), false);
}

INSTANTIATE_TEST_SUITE_P(Areas, Mapping, ::testing::ValuesIn(kMappingCases), CaseName<MappingCase>);

TEST(SimMemory, OutOfRangeIndexesReadZeroAndAreNotStored)
{
    PlcMemory memory;
    // One below the range, one just past it, and one far enough out to expose an index that is
    // used unchecked.
    const int badWords[] = {-1, PlcMemory::WordCount, 1 << 30};
    for (int i : badWords) {
        memory.setWord(i, 0xFFFF);
        EXPECT_EQ(memory.word(i), 0) << i;
    }
    EXPECT_EQ(memory.word(PlcMemory::WordCount - 1), 0);
    // Areas 0 and 1 hold bits 0 to 319. Area 2 ends at bit 65214, because 321 + 65214 = 65535 is
    // the last address a request can name. Areas 3 and -1 have no bits at all.
    const struct {
        int area;
        int index;
    } badBits[] = {{0, 320}, {1, 320}, {2, 65215}, {3, 0}, {-1, 0}, {0, -1}};
    for (const auto &b : badBits) {
        memory.setBit(b.area, b.index, true);
        EXPECT_FALSE(memory.bit(b.area, b.index)) << b.area << "/" << b.index;
    }
    // Nothing above spilled into a neighbouring area.
    EXPECT_FALSE(memory.bit(2, 0));
    EXPECT_FALSE(memory.bit(2, 65214));
    // Starts on the last word, so 1 is stored and 2 and 3 are dropped. Reading from one word
    // earlier gives 0, 1 and then zeros for the two indexes past the end.
    memory.setWords(PlcMemory::WordCount - 1, {1, 2, 3});
    EXPECT_EQ(memory.words(PlcMemory::WordCount - 2, 4), (std::vector<quint16>{0, 1, 0, 0}));
}

// --- Several stations on one line ----------------------------------------------

TEST_F(ServedLine, BroadcastWriteReachesEveryAudibleStationAndGetsNoReply)
{
    server.setSilent(2, false);
    expectSilence(WithCrc("00 06 9C AA 0B 0B"));       // word 5
    expectSilence(WithCrc("00 0F 01 41 00 03 01 05")); // area 2 bits 0..2: on, off, on
    for (int station : {1, 2}) {
        EXPECT_EQ(server.memory(station).word(5), 0x0B0B) << station;
        EXPECT_TRUE(server.memory(station).bit(2, 0)) << station;
        EXPECT_FALSE(server.memory(station).bit(2, 1)) << station;
        EXPECT_TRUE(server.memory(station).bit(2, 2)) << station;
    }
    // A silent station is off the line: it takes no broadcast either.
    server.setSilent(2, true);
    expectSilence(WithCrc("00 06 9C AA 0C 0C"));
    EXPECT_EQ(server.memory(1).word(5), 0x0C0C);
    EXPECT_EQ(server.memory(2).word(5), 0x0B0B);
    // A broadcast counts as one request, however many stations take it.
    EXPECT_EQ(server.requestsServed(), 3U);
}

TEST_F(ServedLine, SilentAndAbsentStationsDoNotAnswer)
{
    server.memory(2).setWord(0, 0x2222);
    server.setSilent(1, true);
    expectSilence(WithCrc("01 04 75 95 00 01"));
    expectSilence(WithCrc("01 06 9C A5 00 01"));
    expectSilence(WithCrc("07 04 75 95 00 01")); // no station 7 on the line
    // The write sent to station 1 while it was silent must have been ignored, not just left
    // unanswered.
    EXPECT_EQ(server.memory(1).word(0), 0);
    // The neighbour still answers, with its own station byte.
    const QByteArray fromTwo = WithCrc("02 04 02 22 22");
    EXPECT_EQ(Hex(ask(WithCrc("02 04 75 95 00 01"), int(fromTwo.size()))), Hex(fromTwo));
    server.setSilent(1, false);
    // The normal reply to function 6 repeats the request, so one frame serves as both.
    const QByteArray echo = WithCrc("01 06 9C A5 00 01");
    EXPECT_EQ(Hex(ask(echo, int(echo.size()))), Hex(echo));
    EXPECT_EQ(server.memory(1).word(0), 1);
    // Counts the request to station 2 and the last write; the three that got no answer are not
    // counted.
    EXPECT_EQ(server.requestsServed(), 2U);
}

TEST_F(ServedLine, AbsentStationHasSpareMemoryNoRequestReaches)
{
    EXPECT_FALSE(server.hasStation(7));
    // memory() gives usable storage for a station that is not on the line. The checks below show
    // that it is not station 1's memory and that asking for it adds no station.
    server.memory(7).setWord(0, 0x7777);
    expectSilence(WithCrc("07 04 75 95 00 01"));
    EXPECT_EQ(server.memory(1).word(0), 0);
    EXPECT_EQ(server.stations(), (std::vector<int>{1, 2}));
}

struct GarbageCase {
    std::string name;
    QByteArray garbage;
    int pauseMs; // between the garbage and the request
};

// The fragment row announces two data bytes and brings one. If it were kept, the start of the next
// request would be taken for its missing data and CRC, so it relies on the pause. The last row is
// a valid request for a station that is not there.
const GarbageCase kGarbageCases[] = {
    {"noise_bytes", QByteArray::fromHex("FF 00 55 AA"), 0},
    {"bad_crc_frame", QByteArray::fromHex("01 04 75 95 00 02 00 00"), 0},
    {"fake_long_header", QByteArray::fromHex("01 10 9C A5 00 7F FE"), 0},
    // Long enough a pause that the server drops the fragment as stale.
    {"fragment_then_silence", QByteArray::fromHex("01 10 9C A5 00 01 02 00"), 50},
    {"another_stations_request", WithCrc("09 06 9C A5 00 01"), 0},
};

// Failure messages name the row rather than dumping its bytes.
void PrintTo(const GarbageCase &c, std::ostream *os)
{
    *os << c.name;
}

class Garbage : public ServedLine, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(Garbage, IsSkippedAndTheNextRequestAnswered)
{
    server.memory(1).setWords(0, {0x1234, 0x5678});
    const QByteArray request = WithCrc("01 04 75 95 00 02");
    // Written out with its CRC instead of built by WithCrc(), so the check does not lean on
    // TestCrc().
    const QByteArray reply = QByteArray::fromHex("01 04 04 12 34 56 78 80 B0");
    QByteArray got;
    if (GetParam().pauseMs > 0) {
        // This wait comes on top of pauseMs: the line is quiet for the 100 ms of the silence check
        // and then for 50 ms more.
        expectSilence(GetParam().garbage);
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().pauseMs));
        got = ask(request, int(reply.size()));
    } else {
        // Sent as one piece, so the server has to find the request behind the garbage without a
        // gap on the line to help it.
        got = ask(GetParam().garbage + request, int(reply.size()));
    }
    EXPECT_EQ(Hex(got), Hex(reply));
    // Several prefixes look like writes to word 0 (9C A5), and none of them may be carried out.
    EXPECT_EQ(server.memory(1).word(0), 0x1234);
    EXPECT_EQ(Hex(ReadLine(server.hostFd(), 0, 20)), "") << "nothing else was sent";
}

INSTANTIATE_TEST_SUITE_P(Prefixes, Garbage, ::testing::ValuesIn(kGarbageCases),
                         CaseName<GarbageCase>);

TEST(SimServer, StopsPromptlyAndStartsAgainOnANewLine)
{
    RtuServer server({3});
    for (int round = 0; round < 3; ++round) {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        EXPECT_FALSE(server.start(&error)) << "second start while running";
        // A different value each round, so a reply left from an earlier round would not match.
        server.memory(3).setWord(0, quint16(round));
        const QByteArray reply = WithCrc(round == 0   ? "03 04 02 00 00"
                                         : round == 1 ? "03 04 02 00 01"
                                                      : "03 04 02 00 02");
        // hostFd() is asked for again in each round, because stop() resets it to -1 and the next
        // start opens a new line.
        EXPECT_EQ(Hex(Exchange(server.hostFd(), WithCrc("03 04 75 95 00 01"), int(reply.size()),
                               ReplyTimeoutMs)),
                  Hex(reply));
        server.stop();
        EXPECT_EQ(server.hostFd(), -1);
    }
}

// --- The fault relay, fixed seed -----------------------------------------------

enum class Outcome { Intact, Nothing, BadCrc, Shorter, Twice, Late };

struct RelayCase {
    std::string name;
    orvexsim::FaultRates rates;
    Outcome outcome;
};

// Rates in field order: drop, corrupt, truncate, duplicate, delay (, delayMs).
const RelayCase kRelayCases[] = {
    {"no_faults", orvexsim::FaultRates{0, 0, 0, 0, 0}, Outcome::Intact},
    {"drop_all", orvexsim::FaultRates{1, 0, 0, 0, 0}, Outcome::Nothing},
    {"corrupt_all", orvexsim::FaultRates{0, 1, 0, 0, 0}, Outcome::BadCrc},
    {"truncate_all", orvexsim::FaultRates{0, 0, 1, 0, 0}, Outcome::Shorter},
    {"duplicate_all", orvexsim::FaultRates{0, 0, 0, 1, 0}, Outcome::Twice},
    {"delay_all", orvexsim::FaultRates{0, 0, 0, 0, 1, 300}, Outcome::Late},
};

// Fixed, so the relay draws the same faults on each run and a failure can be repeated.
constexpr quint32 kSeed = 20240607;
constexpr int kRelayExchanges = 12;

// Failure messages name the row rather than dumping its bytes.
void PrintTo(const RelayCase &c, std::ostream *os)
{
    *os << c.name;
}

class Relay : public ::testing::TestWithParam<RelayCase> {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        server.memory(1).setWords(0, {0x1234, 0x5678});
        // Made here and not as a plain member, because it needs the descriptor of a server that is
        // already running.
        relay = std::make_unique<orvexsim::LineRelay>(server.hostFd(), kSeed);
        ASSERT_TRUE(relay->start(&error)) << error.toStdString();
    }

    RtuServer server;
    // Declared after the server and so destroyed first, while the server's end of the line still
    // exists.
    std::unique_ptr<orvexsim::LineRelay> relay;
    const QByteArray request = WithCrc("01 04 75 95 00 02");
    const QByteArray reply = QByteArray::fromHex("01 04 04 12 34 56 78 80 B0");
};

int BitsDiffering(const QByteArray &a, const QByteArray &b)
{
    // XOR leaves a 1 where the bytes differ. Bytes beyond the shorter array are not counted, so
    // the caller checks for equal sizes first.
    int bits = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        bits += int(std::bitset<8>(quint8(a.at(i) ^ b.at(i))).count());
    return bits;
}

TEST_P(Relay, EveryReplyMeetsItsFault)
{
    relay->setFaults(GetParam().rates);
    const int fd = relay->hostFd();
    const int length = int(reply.size());
    // Each delayed reply costs about 300 ms, so three exchanges have to do.
    const int exchanges = GetParam().outcome == Outcome::Late ? 3 : kRelayExchanges;
    for (int n = 0; n < exchanges; ++n) {
        SCOPED_TRACE("exchange " + std::to_string(n));
        switch (GetParam().outcome) {
        case Outcome::Intact:
            EXPECT_EQ(Hex(Exchange(fd, request, length, ReplyTimeoutMs)), Hex(reply));
            break;
        case Outcome::Nothing:
            EXPECT_EQ(Hex(Exchange(fd, request, length, NoReplyWaitMs)), "");
            break;
        case Outcome::BadCrc: {
            const QByteArray got = Exchange(fd, request, length, ReplyTimeoutMs);
            ASSERT_EQ(got.size(), reply.size());
            EXPECT_FALSE(CrcIsGood(got)) << Hex(got);
            EXPECT_EQ(BitsDiffering(got, reply), 1) << Hex(got);
            break;
        }
        case Outcome::Shorter: {
            // The full length never comes here, so the whole timeout passes each time; with the
            // long one, twelve exchanges would take 24 seconds.
            const QByteArray got = Exchange(fd, request, length, NoReplyWaitMs);
            // At least one byte must arrive, which tells a truncated reply from a dropped one, and
            // the bytes must be the unchanged start of the reply.
            EXPECT_GE(got.size(), 1);
            EXPECT_LT(got.size(), reply.size());
            EXPECT_EQ(Hex(got), Hex(reply.left(got.size())));
            break;
        }
        case Outcome::Twice:
            EXPECT_EQ(Hex(Exchange(fd, request, 2 * length, ReplyTimeoutMs)), Hex(reply + reply));
            EXPECT_EQ(Hex(ReadLine(fd, 0, 20)), "") << "exactly two copies";
            break;
        case Outcome::Late:
            // Held back for 300 ms: nothing within the first 50, then the reply.
            EXPECT_EQ(Hex(Exchange(fd, request, length, 50)), "");
            // Listens without sending again, so what arrives is the reply to the one request
            // above.
            EXPECT_EQ(Hex(ReadLine(fd, length, ReplyTimeoutMs)), Hex(reply));
            break;
        }
    }
    // Counts one frame per exchange: requests are not included, a dropped reply still counts, and
    // a doubled one counts once.
    EXPECT_EQ(relay->framesRelayed(), quint64(exchanges));
    EXPECT_EQ(relay->framesFaulted(),
              GetParam().outcome == Outcome::Intact ? 0U : quint64(exchanges));
    // The requests went through unchanged: the server took every one.
    EXPECT_EQ(server.requestsServed(), quint64(exchanges));
}

INSTANTIATE_TEST_SUITE_P(Faults, Relay, ::testing::ValuesIn(kRelayCases), CaseName<RelayCase>);

// What the host sees through a relay with every fault at 20 %, as text.
std::vector<std::string> MixedFaultRun(RtuServer &server, quint32 seed)
{
    // A new relay for each run, so that the random sequence starts again from the seed.
    orvexsim::LineRelay relay(server.hostFd(), seed);
    QString error;
    EXPECT_TRUE(relay.start(&error)) << error.toStdString();
    // No delays: late replies would make the result depend on timing instead of on the seed alone.
    relay.setFaults(orvexsim::FaultRates{0.2, 0.2, 0.2, 0.2, 0.0});
    std::vector<std::string> seen;
    const QByteArray request = WithCrc("01 04 75 95 00 02");
    for (int n = 0; n < 24; ++n) {
        // Asks for 18 bytes, twice the 9-byte reply, so that a duplicate is seen whole. A single
        // reply therefore ends by the 60 ms timeout.
        seen.push_back(Hex(Exchange(relay.hostFd(), request, 18, 60)));
        // Drops leftovers, so that they do not appear in the next exchange's entry.
        orvexsim::Flush(relay.hostFd());
    }
    return seen;
}

TEST(SimRelay, SameSeedReplaysTheSameFaults)
{
    RtuServer server({1});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.memory(1).setWords(0, {0x1234, 0x5678});
    // Both runs use one server whose memory does not change in between, so a difference can come
    // only from the relay.
    const std::vector<std::string> first = MixedFaultRun(server, kSeed);
    const std::vector<std::string> again = MixedFaultRun(server, kSeed);
    EXPECT_EQ(first, again);
    // A fifth of every fault: a run of 24 shows intact and damaged replies.
    const std::string intact = "01 04 04 12 34 56 78 80 b0";
    // Guards against an empty success: two runs would also be equal if each reply was damaged or
    // none was.
    EXPECT_NE(std::count(first.begin(), first.end(), intact), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), intact), long(first.size()));
}

// --- Live values ---------------------------------------------------------------

struct LiveCase {
    int ticks;
    quint16 counter;
    quint16 ramp;
    quint32 sineBits; // float32 bit pattern
    quint8 toggles;   // area 0 bits 0..7
    int light;        // the one area 2 bit of 0..3 that is set
    quint16 slowCounter;
    quint16 temperature; // int16 pattern, tenths of a degree
};

// Worked out with an independent calculator from the documented signals.
const LiveCase kLiveCases[] = {
    {1, 1, 10, 0x411CD3D2, 0x01, 1, 0, 0x00A0},        // sine 9.80, 16.0 degrees
    {100, 100, 1000, 0xC21912C9, 0x64, 0, 10, 0xFFD2}, // sine -38.27, -4.6 degrees
    {150, 150, 500, 0x42A64B3F, 0x96, 2, 15, 0x0146},  // sine 83.15, 32.6 degrees
    {200, 200, 0, 0x428D6BDE, 0xC8, 0, 20, 0x0049},    // sine 70.71, 7.3 degrees
};

TEST(SimLiveValues, FollowTheDocumentedSignals)
{
    for (const LiveCase &c : kLiveCases) {
        SCOPED_TRACE("after " + std::to_string(c.ticks) + " ticks");
        // A new server and generator for each row, so the ticks count from zero.
        RtuServer server;
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        orvexsim::LiveValues live(server);
        // Steps the signals by hand; the values depend on the number of ticks and not on elapsed
        // time.
        for (int t = 0; t < c.ticks; ++t)
            live.tick();
        // Read the words as a host does, over the line.
        const QByteArray words =
            Exchange(server.hostFd(), WithCrc("01 04 75 95 00 04"), 13, ReplyTimeoutMs);
        // Station, function and byte count, then four words and the CRC: 3 + 8 + 2 = 13. The
        // lambda below indexes into these bytes, so a short reply has to stop the test here.
        ASSERT_EQ(words.size(), 13);
        // Registers travel high byte first: word 0 is at bytes 3 and 4, word 3 at bytes 9 and 10.
        const auto wire = [&](int i) {
            return quint16((quint8(words[3 + 2 * i]) << 8) | quint8(words[4 + 2 * i]));
        };
        EXPECT_EQ(wire(0), c.counter);
        EXPECT_EQ(wire(1), c.ramp);
        // The value bytes a host gets are low byte first per word: words 2, 3
        // in that order give the float's little-endian bytes.
        const quint8 valueBytes[4] = {quint8(wire(2)), quint8(wire(2) >> 8), quint8(wire(3)),
                                      quint8(wire(3) >> 8)};
        // In the first row word 2 is 0xD3D2 and word 3 is 0x411C; the bytes D2 D3 1C 41 give
        // 0x411CD3D2. The casts come before the shifts so that the top byte is not shifted into
        // the sign bit of an int.
        const quint32 bits = quint32(valueBytes[0]) | quint32(valueBytes[1]) << 8 |
                             quint32(valueBytes[2]) << 16 | quint32(valueBytes[3]) << 24;
        EXPECT_EQ(bits, c.sineBits);
        // In these rows the mask equals the tick count: 100 is 0x64, so bits 2, 5 and 6 are set.
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(server.memory(1).bit(0, k), ((c.toggles >> k) & 1) != 0)
                << "area 0 bit " << k;
        // Exactly one of the four may be set; in these rows it is the tick count modulo 4, so 150
        // gives bit 2.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(server.memory(1).bit(2, k), k == c.light) << "area 2 bit " << k;
        EXPECT_EQ(server.memory(2).word(0), c.slowCounter);
        // Compared as the raw pattern: 0xFFD2 is -46 as int16, which stands for -4.6 degrees.
        EXPECT_EQ(server.memory(2).word(1), c.temperature);
    }
}

// --- An independent client over a socat pair -----------------------------------

class Process {
public:
    explicit Process(const std::vector<std::string> &argv)
    {
        // posix_spawnp wants a null-terminated array of non-const pointers. They point into argv,
        // which outlives the call.
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // Failure is reported by the return value and leaves pid_ unspecified, so it is set back
        // to -1 for running() and the destructor.
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
            pid_ = -1;
    }
    ~Process()
    {
        // The test matters: kill() with -1 would signal every process the user may signal. Waiting
        // afterwards reaps the child so that no zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Tells that the child was started, not that it is still alive.
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Runs a command line (fixed words, private paths) and returns its output.
std::string RunCommand(const std::string &command)
{
    std::string output;
    if (FILE *pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        // Appends by length until nothing more is read. The exit status is dropped, so callers
        // judge by the text or by server memory; if popen fails the text is empty.
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

bool WaitForFile(const QString &path)
{
    // Polls for up to 200 * 10 ms, about two seconds, and the final check decides the result.
    for (int i = 0; i < 200 && !QFile::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return QFile::exists(path);
}

TEST(SimDevice, StockClientSeesTheModelOverSocat)
{
    // The && prints mbpoll's path only when socat was found as well, so this one search covers
    // both programs.
    if (RunCommand("command -v socat && command -v mbpoll").find("mbpoll") == std::string::npos)
        GTEST_SKIP() << "socat and mbpoll are needed";
    // Declared before socat and so removed after it has ended, since the links to both line ends
    // lie in this directory.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString serverEnd = dir.filePath(QStringLiteral("plc"));
    const QString clientEnd = dir.filePath(QStringLiteral("host"));
    Process socat({"socat", "pty,raw,echo=0,link=" + serverEnd.toStdString(),
                   "pty,raw,echo=0,link=" + clientEnd.toStdString()});
    ASSERT_TRUE(socat.running());
    // socat creates the links some time after it starts, so the server must not open its end
    // before they exist.
    ASSERT_TRUE(WaitForFile(serverEnd) && WaitForFile(clientEnd));

    RtuServer server;
    QString error;
    ASSERT_TRUE(server.startOnDevice(serverEnd, &error)) << error.toStdString();
    server.memory(2).setWord(20, 777);
    server.memory(1).setBit(0, 4, true);

    // mbpoll with -0 takes PDU addresses, so they read as in the model.
    const std::string mbpoll = "mbpoll -m rtu -b 115200 -P none -0 -1 -o 1 ";
    const std::string device = " " + clientEnd.toStdString();
    // Address 40111 is word 10, and 4660 is 0x1234. The line after checks the server's memory, and
    // the next read fetches the same word through function 4 at 30111.
    RunCommand(mbpoll + "-a 1 -t 4 -r 40111" + device + " 4660");
    EXPECT_EQ(server.memory(1).word(10), 4660);
    EXPECT_NE(RunCommand(mbpoll + "-a 1 -t 3 -r 30111 -c 1" + device).find("[30111]: \t4660"),
              std::string::npos);
    EXPECT_NE(RunCommand(mbpoll + "-a 2 -t 3 -r 30121 -c 1" + device).find("[30121]: \t777"),
              std::string::npos);
    // Coil 323 is area 2 bit 2. Only station 2 may take it, and the same bit must then read back
    // as input 10323.
    RunCommand(mbpoll + "-a 2 -t 0 -r 323" + device + " 1");
    EXPECT_TRUE(server.memory(2).bit(2, 2));
    EXPECT_FALSE(server.memory(1).bit(2, 2));
    EXPECT_NE(RunCommand(mbpoll + "-a 2 -t 1 -r 10323 -c 1" + device).find("[10323]: \t1"),
              std::string::npos);
    // Input 10005 is area 0 bit 4, set on station 1 above.
    EXPECT_NE(RunCommand(mbpoll + "-a 1 -t 1 -r 10005 -c 1" + device).find("[10005]: \t1"),
              std::string::npos);
    // Closes the server's end while socat still holds the line open; socat itself ends when its
    // Process object is destroyed.
    server.stop();
}

} // namespace
