// Reply intake: result codes, retries, give-ups, retirement and notification.
#include "loop_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

using namespace looptest;

namespace {

struct Notice {
    qint32 tag, key, sub, status;
};
// The callback is a plain function without a context argument, so its notices go into a global. It
// outlives a single test and has to be cleared before each use.
std::vector<Notice> g_notices;
// Notices are appended in the order of the calls, which lets the tests check the order of
// reporting as well.
void Collect(qint32 tag, qint32 key, qint32 sub, qint32 status)
{
    g_notices.push_back({tag, key, sub, status});
}

class Intake : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_notices.clear();
        loop.driver->RegistCallBackFuncIntf(Collect, 0);
    }
    // Makes the driver put its next request in flight and returns that frame. The check is an
    // EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns a pointer.
    const CommFrame *Build()
    {
        const CommFrame *frame = loop.driver->ComCommunication();
        EXPECT_NE(frame, nullptr);
        return frame;
    }
    // Hands a reply to the driver. The returned pointer is the driver's own result record, so the
    // next call may overwrite what an earlier pointer showed.
    const VarItem *Answer(const QByteArray &reply, qint32 received)
    {
        return loop.driver->DataCom(reply, received);
    }
    // The driver works on loop.info through a pointer, so a test can change limits and counts
    // between calls, and reads the driver's counts from the same place.
    Loop loop;
};

TEST_F(Intake, NothingInFlight)
{
    // The odd preset proves that the call itself sets code 1 and does not leave an old code
    // standing.
    loop.driver->result.resultCode = 55;
    const VarItem *r = Answer(QByteArray("junk"), 4);
    EXPECT_EQ(r, &loop.driver->result);
    EXPECT_EQ(r->resultCode, 1);
    EXPECT_EQ(loop.info.failureCount, 0);
    EXPECT_FALSE(loop.driver->faultFlag.load());
}

// A good cyclic read: payload into the image, block to the back, code 1.
TEST_F(Intake, GoodCyclicReadWorkedExample)
{
    VarItem b1 = Block(3, 100, 2);
    b1.name = QStringLiteral("B1");
    VarItem b2 = Block(3, 300, 1);
    b2.name = QStringLiteral("B2");
    loop.driver->AddListReadVar(b1);
    loop.driver->AddListReadVar(b2);
    const CommFrame *f = Build();
    // Nine bytes are station, function and byte count, then two words of two bytes, then two CRC
    // bytes: 3 + 4 + 2.
    EXPECT_EQ(f->expectedReplyLength, 9);
    const QByteArray reply = WithCrc(QByteArray::fromHex("01040412345678"));
    const VarItem *r = Answer(reply, 9);
    EXPECT_EQ(r->resultCode, 1);
    EXPECT_EQ(loop.driver->image.words[100], 0x1234);
    EXPECT_EQ(loop.driver->image.words[101], 0x5678);
    EXPECT_TRUE(loop.driver->sendQueue.isEmpty());
    EXPECT_EQ(loop.info.framesAnswered, 1);
    EXPECT_EQ(loop.driver->scanCounter.load(), 1);
    ASSERT_EQ(loop.driver->ReadList().size(), 2);
    // B1 has been answered and moved behind B2, so the next request reads B2. The result record
    // still describes B1, the block just retired.
    EXPECT_EQ(loop.driver->ReadList().at(0).name, QStringLiteral("B2"));
    EXPECT_EQ(loop.driver->ReadList().at(1).name, QStringLiteral("B1"));
    EXPECT_EQ(r->name, QStringLiteral("B1"));
    EXPECT_EQ(r->address, 100);
    EXPECT_TRUE(r->value.isEmpty());
}

// A write that never gets an answer: retried twice, then given up.
TEST_F(Intake, FailedWriteWorkedExample)
{
    // The host key is added to the give-up code: 41 + 3 = 44 tells the host which of its writes
    // failed.
    VarItem item = Write(3, 10, QByteArray::fromHex("3412"));
    item.hostKey = 3;
    loop.driver->AddListWriteVar(item, 1);
    VarItem other = Write(3, 11, QByteArray::fromHex("0100"));
    loop.driver->AddListWriteVar(other, 1);
    VarItem once = Block(3, 50, 1);
    loop.driver->AddListOnceReadVar(once, 1);

    const CommFrame *w = Build();
    // Code 0 means that the exchange is still open. The frame stays at the head of the queue, and
    // the next ComCommunication returns the same pointer to send it again.
    EXPECT_EQ(Answer(QByteArray(), 0)->resultCode, 0);
    EXPECT_EQ(loop.info.failureCount, 1);
    EXPECT_EQ(loop.driver->ComCommunication(), w);
    EXPECT_EQ(Answer(QByteArray(), 0)->resultCode, 0);
    EXPECT_EQ(loop.info.failureCount, 2);
    EXPECT_EQ(loop.driver->ComCommunication(), w);
    // The third failure exceeds the limit of two retries. It ends the exchange, resets the failure
    // count for the next one, and purges the second write and the one-shot read along with the
    // failed write.
    const VarItem *r = Answer(QByteArray(), 0);
    EXPECT_EQ(r->resultCode, 41 + 3);
    EXPECT_EQ(loop.info.failureCount, 0);
    EXPECT_TRUE(loop.driver->sendQueue.isEmpty());
    EXPECT_TRUE(loop.driver->WriteQueue().isEmpty());
    EXPECT_TRUE(loop.driver->OnceReadQueue().isEmpty());
    EXPECT_EQ(r->address, 10);
    EXPECT_EQ(r->hostKey, 3);
    EXPECT_TRUE(r->value.isEmpty()) << "the result record never carries value bytes";
    EXPECT_TRUE(loop.driver->faultFlag.load());
    // The one-shot read queued behind the write went with the purge: the host
    // hears of it as given up, or it would wait for its callback forever.
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].key, 0);
    EXPECT_EQ(g_notices[0].sub, -1);
    EXPECT_EQ(g_notices[0].status, 2);
}

// Every one-shot read a give-up purges is reported with status 2 under the
// rule of any one-shot end: matching origin only, and once per pair of host
// keys, by the last entry that carries them.
struct PurgeCase {
    const char *name;
    // Chooses what a give-up purges: with several stations the entries of the failed one,
    // otherwise the whole queue.
    bool multiStation;
    struct Once {
        qint32 key, sub, station;
        // Gives the entry an origin mark (9) that differs from the one in the settings (2).
        bool foreign;
    };
    std::vector<Once> queued;
    std::vector<std::pair<qint32, qint32>> reported; // host keys, in order
};

// The last two rows depend on the station. The write to station 3 fails, so entries of station 4
// stay queued. When such an entry is a later piece with the same host keys, the purge of the
// earlier piece must stay silent, since the remaining piece will report the read when it ends.
const PurgeCase kPurgeCases[] = {
    {"two_reads_behind_a_failed_write",
     false,
     {{1, 1, 3, false}, {2, 0, 3, false}},
     {{1, 1}, {2, 0}}},
    {"foreign_origin_is_not_reported", false, {{1, 1, 3, true}, {2, 0, 3, false}}, {{2, 0}}},
    {"pieces_of_one_read_reported_once",
     false,
     {{4, 4, 3, false}, {4, 4, 3, false}, {5, 0, 3, false}},
     {{4, 4}, {5, 0}}},
    {"other_stations_stay_queued_unreported", true, {{1, 0, 3, false}, {2, 0, 4, false}}, {{1, 0}}},
    {"later_piece_of_a_healthy_station_reports_it", true, {{6, 1, 3, false}, {6, 1, 4, false}}, {}},
};

class PurgedOneShots : public ::testing::TestWithParam<PurgeCase> {};

TEST_P(PurgedOneShots, AreReportedAsGivenUp)
{
    const PurgeCase &c = GetParam();
    g_notices.clear();
    Loop loop;
    loop.driver->RegistCallBackFuncIntf(Collect, 0);
    // Without retries a single empty reply is enough for the give-up and its purge.
    loop.info.retryLimit = 0;
    loop.info.multiStation = c.multiStation ? 1 : 0;
    loop.info.originMark = 2;
    VarItem write = Write(3, 1, QByteArray::fromHex("0100"), 3);
    write.originMark = 2;
    // The write is sent ahead of the one-shot reads, so it is the exchange that fails while they
    // are still waiting.
    loop.driver->AddListWriteVar(write, 1);
    for (const PurgeCase::Once &o : c.queued) {
        VarItem once = Block(3, 10, 1, o.station);
        once.hostKey = o.key;
        once.hostSubKey = o.sub;
        once.originMark = o.foreign ? 9 : 2;
        loop.driver->AddListOnceReadVar(once, 1);
    }
    ASSERT_NE(loop.driver->ComCommunication(), nullptr);
    EXPECT_EQ(loop.driver->DataCom(QByteArray(), 0)->resultCode, 41);
    // The size is asserted before the loop because a shorter list would be indexed past its end.
    ASSERT_EQ(g_notices.size(), c.reported.size());
    for (size_t i = 0; i < c.reported.size(); ++i) {
        EXPECT_EQ(g_notices[i].key, c.reported[i].first) << i;
        EXPECT_EQ(g_notices[i].sub, c.reported[i].second) << i;
        EXPECT_EQ(g_notices[i].status, 2) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PurgedOneShots, ::testing::ValuesIn(kPurgeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A one-shot read of a dead station behind another one given up: both get
// their callback, the second though it never went on the wire.
TEST_F(Intake, OneShotBehindAGivenUpOneShotIsReported)
{
    loop.info.retryLimit = 0;
    VarItem first = Block(3, 100, 1);
    first.hostKey = 1;
    VarItem second = Block(3, 200, 1);
    second.hostKey = 2;
    loop.driver->AddListOnceReadVar(first, 1);
    loop.driver->AddListOnceReadVar(second, 1);
    Build();
    // The code belongs to the read that was on the wire, 41 + host key 1. The second read appears
    // in no result code, so its notice is the host's sole word of it.
    EXPECT_EQ(Answer(QByteArray(), 0)->resultCode, 42);
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].key, 1);
    EXPECT_EQ(g_notices[1].key, 2);
    EXPECT_EQ(g_notices[1].status, 2);
    EXPECT_TRUE(loop.driver->OnceReadQueue().isEmpty());
    // Both entries are gone, so there is nothing left to build a request from.
    EXPECT_EQ(loop.driver->ComCommunication(), nullptr);
}

// The ways a reply is spoiled: no bytes received, one byte too few, or the right length with a CRC
// that no longer fits.
enum Fault { Nothing, WrongLength, BadCrc };

struct CodeCase {
    const char *name;
    bool matchingOrigin;
    Fault fault;
    qint32 hostKey;
    qint32 expected;
};

// The base is 11 for a bad CRC, 41 for nothing received and 71 for a wrong length, with 100 more
// for a foreign origin. Host keys 0 to 11 are added, others count as 0: a foreign read with key 11
// and no reply gives 141 + 11 = 152, while key 12 with a bad CRC gives plain 11.
const CodeCase kCodes[] = {
    {"matching_bad_crc_k0", true, BadCrc, 0, 11},
    {"matching_bad_crc_k11", true, BadCrc, 11, 22},
    {"matching_bad_crc_k12_base", true, BadCrc, 12, 11},
    {"matching_nothing_k5", true, Nothing, 5, 46},
    {"matching_nothing_negative_key", true, Nothing, -1, 41},
    {"matching_wrong_length_k2", true, WrongLength, 2, 73},
    {"matching_wrong_length_k12", true, WrongLength, 12, 71},
    {"foreign_bad_crc_k1", false, BadCrc, 1, 112},
    {"foreign_bad_crc_k12", false, BadCrc, 12, 111},
    {"foreign_nothing_k11", false, Nothing, 11, 152},
    {"foreign_nothing_negative", false, Nothing, -7, 141},
    {"foreign_wrong_length_k0", false, WrongLength, 0, 171},
};

class ResultCodes : public ::testing::TestWithParam<CodeCase> {};

// With retry limit 0 the first failed reply gives the exchange up at once.
TEST_P(ResultCodes, GiveUpCode)
{
    const CodeCase &c = GetParam();
    Loop loop;
    loop.info.retryLimit = 0;
    loop.info.originMark = 4;
    VarItem block = Block(3, 100, 2);
    block.hostKey = c.hostKey;
    // The settings carry mark 4, so 5 makes the block foreign.
    block.originMark = c.matchingOrigin ? 4 : 5;
    loop.driver->AddListReadVar(block);
    const CommFrame *f = loop.driver->ComCommunication();
    ASSERT_NE(f, nullptr);
    QByteArray reply = ReplyFor(*f, QByteArray::fromHex("12345678"));
    qint32 received = reply.size();
    if (c.fault == Nothing) {
        received = 0; // bytes in the array do not count: only the number does
    } else if (c.fault == WrongLength) {
        // The cut also breaks the CRC, yet codes 71 and up are expected: the length is judged
        // before the CRC.
        reply.chop(1);
        received = reply.size();
    } else {
        // One data bit is flipped after the CRC was computed, so the length still matches and the
        // CRC alone is wrong.
        reply[4] = char(reply[4] ^ 0x01);
    }
    const VarItem *r = loop.driver->DataCom(reply, received);
    EXPECT_EQ(r->resultCode, c.expected);
    EXPECT_EQ(loop.driver->image.words[100], 0) << "nothing stored from a failed reply";
    EXPECT_TRUE(loop.driver->sendQueue.isEmpty());
    // A given-up exchange must not complete a scan.
    EXPECT_EQ(loop.info.scanComplete, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ResultCodes, ::testing::ValuesIn(kCodes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Intake, FailureWithinRetryLimitKeepsTheFrame)
{
    loop.driver->AddListReadVar(Block(3, 100, 2));
    const CommFrame *f = Build();
    QByteArray bad = ReplyFor(*f);
    // Changing a data byte leaves the old CRC in place, so the reply fails although its length is
    // right.
    bad[3] = char(0x7F);
    EXPECT_EQ(Answer(bad, bad.size())->resultCode, 0);
    EXPECT_TRUE(loop.driver->faultFlag.load());
    // The same pointer shows that the request was kept for the retry and not built again.
    EXPECT_EQ(loop.driver->ComCommunication(), f);
    // The next good reply clears the fault; the failure count stays.
    const QByteArray good = ReplyFor(*f, QByteArray::fromHex("0001"));
    EXPECT_EQ(Answer(good, good.size())->resultCode, 1);
    EXPECT_FALSE(loop.driver->faultFlag.load());
    EXPECT_EQ(loop.info.failureCount, 1);
    EXPECT_EQ(loop.driver->image.words[100], 1);
}

// The host may preset the counts the driver keeps; the largest values must
// still give the sound outcome, not wrap around.
TEST_F(Intake, PresetCountsAtTheirLargestValues)
{
    loop.driver->AddListReadVar(Block(3, 100, 2));
    loop.info.retryLimit = INT_MAX;
    // Adding one to this count would overflow. The failure must still be seen as exceeding a limit
    // of INT_MAX and lead to the give-up.
    loop.info.failureCount = INT_MAX;
    Build();
    EXPECT_EQ(Answer(QByteArray(), 0)->resultCode, 41) << "one failure more than the limit";
    EXPECT_EQ(loop.info.failureCount, 0);

    const CommFrame *f = Build();
    // Both counts are set after the request is built. The answered count cannot grow further, so
    // it stays at INT_MAX, which still reaches the number of frames in the exchange and ends it.
    loop.info.framesAnswered = INT_MAX;
    loop.info.framesInExchange = INT_MAX;
    const QByteArray reply = ReplyFor(*f);
    EXPECT_EQ(Answer(reply, reply.size())->resultCode, 1);
    EXPECT_EQ(loop.info.framesAnswered, INT_MAX);
    EXPECT_TRUE(loop.driver->sendQueue.isEmpty());
    EXPECT_EQ(loop.driver->result.address, 100) << "the exchange ended and retired its block";
}

TEST_F(Intake, BroadcastEndsWellWithNothingReceived)
{
    // Station 0 addresses all stations and none of them answers, so an empty reply is the good
    // outcome here and not the failure with code 41.
    loop.driver->AddListWriteVar(Write(3, 5, QByteArray::fromHex("0900"), 0), 1);
    const CommFrame *f = Build();
    EXPECT_EQ(f->expectedReplyLength, 0);
    EXPECT_EQ(Answer(QByteArray(), 0)->resultCode, 1);
    EXPECT_TRUE(loop.driver->WriteQueue().isEmpty());
}

TEST_F(Intake, BytesForABroadcastAreAWrongLength)
{
    loop.info.retryLimit = 0;
    loop.driver->AddListWriteVar(Write(3, 5, QByteArray::fromHex("0900"), 0), 1);
    const CommFrame *f = Build();
    // The echo has a correct CRC, so its length is the one thing wrong with it: 8 bytes where 0
    // are expected.
    const QByteArray echo = WithCrc(f->request.left(6));
    EXPECT_EQ(Answer(echo, echo.size())->resultCode, 71);
}

// Entries with equal host keys count as pieces of one read, and the host is told when the last of
// them has ended.
TEST_F(Intake, TwoIdenticalOneShotsNotifyOnce)
{
    loop.info.notificationTag = 12;
    VarItem once = Block(3, 100, 1);
    once.hostKey = 6;
    once.hostSubKey = 2;
    loop.driver->AddListOnceReadVar(once, 1);
    loop.driver->AddListOnceReadVar(once, 1);
    loop.Step();
    EXPECT_TRUE(g_notices.empty()) << "a later entry with the same keys waits";
    loop.Step();
    ASSERT_EQ(g_notices.size(), 1u);
    // The tag comes from the settings, while key and sub key come from the queue entry.
    EXPECT_EQ(g_notices[0].tag, 12);
    EXPECT_EQ(g_notices[0].key, 6);
    EXPECT_EQ(g_notices[0].sub, 2);
    EXPECT_EQ(g_notices[0].status, 1);
}

TEST_F(Intake, GivenUpOneShotReportsStatusTwo)
{
    loop.info.retryLimit = 0;
    VarItem once = Block(3, 100, 1);
    once.hostKey = 1;
    loop.driver->AddListOnceReadVar(once, 1);
    Build();
    // The same failure is reported twice: as code 41 + 1 in the result record and as status 2
    // through the callback.
    EXPECT_EQ(Answer(QByteArray(), 0)->resultCode, 42);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].status, 2);
}

TEST_F(Intake, ForeignOriginReplyIsStoredOnlyWhenAuxOneAsksForIt)
{
    // The settings carry mark 1 and the entries mark 2, which makes both reads foreign.
    loop.info.originMark = 1;
    VarItem notStored = Block(3, 100, 1);
    notStored.originMark = 2;
    notStored.aux1 = 0;
    loop.driver->AddListOnceReadVar(notStored, 1);
    const CommFrame *f = Build();
    QByteArray reply = ReplyFor(*f, QByteArray::fromHex("0102"));
    EXPECT_EQ(Answer(reply, reply.size())->resultCode, 100);
    EXPECT_EQ(loop.driver->image.words[100], 0);
    EXPECT_TRUE(g_notices.empty()) << "foreign-origin reads are not reported";
    EXPECT_TRUE(loop.driver->OnceReadQueue().isEmpty());
    EXPECT_EQ(loop.driver->scanCounter.load(), 0) << "only matching-origin exchanges count";

    VarItem stored = notStored;
    // The copy differs from the first entry in this field alone, so the changed outcome is due to
    // it.
    stored.aux1 = -1;
    loop.driver->AddListOnceReadVar(stored, 1);
    // The first frame left the send queue when its exchange ended, so f has to be fetched again
    // before it is used.
    f = Build();
    reply = ReplyFor(*f, QByteArray::fromHex("0102"));
    EXPECT_EQ(Answer(reply, reply.size())->resultCode, 1) << "frames answered was 0";
    EXPECT_EQ(loop.driver->image.words[100], 0x0102);
}

TEST_F(Intake, OneShotEndWithoutCallbackIsSkipped)
{
    // Removes the callback that SetUp registered. The read must still be stored and leave its
    // queue.
    loop.driver->RegistCallBackFuncIntf(nullptr, 0);
    VarItem once = Block(3, 100, 1);
    loop.driver->AddListOnceReadVar(once, 1);
    const CommFrame *f = Build();
    const QByteArray reply = ReplyFor(*f, QByteArray::fromHex("0009"));
    EXPECT_EQ(Answer(reply, reply.size())->resultCode, 1);
    EXPECT_TRUE(loop.driver->OnceReadQueue().isEmpty());
    EXPECT_EQ(loop.driver->image.words[100], 9);
    EXPECT_TRUE(g_notices.empty());
}

// A later frame of a foreign-origin exchange (frames answered already 1) is
// stored when auxiliary 1 asks for it and ends with 100.
TEST_F(Intake, ForeignOriginLaterFrameIsStoredWithCodeHundred)
{
    loop.info.originMark = 1;
    VarItem block = Block(3, 100, 1);
    block.originMark = 2;
    block.aux1 = -1;
    loop.driver->AddListReadVar(block);
    const CommFrame *f = Build();
    // Setting both counts after the build makes this reply the second of three, so the exchange
    // stays open at 2 of 3.
    loop.info.framesAnswered = 1;
    loop.info.framesInExchange = 3;
    const QByteArray reply = ReplyFor(*f, QByteArray::fromHex("0A0B"));
    EXPECT_EQ(Answer(reply, reply.size())->resultCode, 100);
    EXPECT_EQ(loop.driver->image.words[100], 0x0A0B);
    EXPECT_EQ(loop.info.framesAnswered, 2);
    EXPECT_EQ(loop.driver->ReadList().first().address, 100) << "the exchange goes on";
}

TEST_F(Intake, ExchangeOfSeveralFramesKeepsItsEntry)
{
    loop.driver->AddListReadVar(Block(3, 0, 1));
    loop.driver->AddListReadVar(Block(3, 10, 1));
    const CommFrame *f = Build();
    // With two frames expected, one good reply does not end the exchange: the block is not moved
    // to the back and the scan counter does not rise.
    loop.info.framesInExchange = 2;
    const QByteArray reply = ReplyFor(*f);
    EXPECT_EQ(Answer(reply, reply.size())->resultCode, 1);
    EXPECT_EQ(loop.info.framesAnswered, 1);
    EXPECT_EQ(loop.driver->ReadList().first().address, 0) << "the entry stays in place";
    EXPECT_EQ(loop.driver->scanCounter.load(), 0);
}

TEST_F(Intake, ScanCompletesAfterMoreGoodExchangesThanBlocks)
{
    for (int i = 0; i < 3; ++i)
        loop.driver->AddListReadVar(Block(3, 10 * i, 1));
    // Three good exchanges bring the counter to 3, which is not more than the 3 blocks, so the
    // flag stays clear. The fourth passes that number, sets the flag and returns the counter to 0.
    for (int i = 0; i < 3; ++i) {
        loop.Step();
        EXPECT_EQ(loop.info.scanComplete, 0);
    }
    loop.Step();
    EXPECT_EQ(loop.info.scanComplete, 1);
    EXPECT_EQ(loop.driver->scanCounter.load(), 0);
    loop.Step();
    EXPECT_EQ(loop.driver->scanCounter.load(), 0) << "no counting while the flag is set";
}

// In single-station mode the station numbers of the entries do not matter: the failure of station
// 1 also removes the write for station 7 and the read for station 9.
TEST_F(Intake, SingleStationGiveUpEmptiesBothQueues)
{
    loop.info.retryLimit = 0;
    loop.driver->AddListWriteVar(Write(3, 1, QByteArray::fromHex("0100"), 1), 1);
    loop.driver->AddListWriteVar(Write(3, 2, QByteArray::fromHex("0100"), 7), 1);
    VarItem once = Block(3, 3, 1, 9);
    loop.driver->AddListOnceReadVar(once, 1);
    Build();
    Answer(QByteArray(), 0);
    EXPECT_TRUE(loop.driver->WriteQueue().isEmpty());
    EXPECT_TRUE(loop.driver->OnceReadQueue().isEmpty());
}

TEST_F(Intake, MultiStationGiveUpPurgesTheFailedStationOnly)
{
    loop.info.multiStation = 1;
    loop.info.retryLimit = 0;
    loop.driver->AddListReadVar(Block(3, 0, 1, 3));
    Build(); // a cyclic read of station 3 is in flight
    // These entries are added after the build, since a write queued earlier would have been sent
    // before the cyclic read.
    loop.driver->AddListWriteVar(Write(3, 1, QByteArray::fromHex("0100"), 3), 1);
    loop.driver->AddListWriteVar(Write(3, 2, QByteArray::fromHex("0200"), 4), 1);
    VarItem once3 = Block(3, 3, 1, 3);
    VarItem once4 = Block(3, 4, 1, 4);
    loop.driver->AddListOnceReadVar(once3, 1);
    loop.driver->AddListOnceReadVar(once4, 1);
    // The host rebuilds the cyclic list meanwhile: its head is now station 4.
    loop.driver->ReadList() = {Block(3, 0, 1, 4)};
    const VarItem *r = Answer(QByteArray(), 0);
    EXPECT_EQ(r->station, 4) << "retirement copies the head of the new list";
    ASSERT_EQ(loop.driver->WriteQueue().size(), 1);
    EXPECT_EQ(loop.driver->WriteQueue().first().station, 4)
        << "the healthy station keeps its write";
    ASSERT_EQ(loop.driver->OnceReadQueue().size(), 1);
    EXPECT_EQ(loop.driver->OnceReadQueue().first().station, 4);
}

TEST_F(Intake, RebuiltListDuringExchangeRotatesTheNewHead)
{
    loop.driver->AddListReadVar(Block(3, 0, 1));
    const CommFrame *f = Build();
    loop.driver->ReadList() = {Block(3, 50, 1), Block(3, 60, 1)};
    const QByteArray reply = ReplyFor(*f);
    const VarItem *r = Answer(reply, reply.size());
    EXPECT_EQ(r->resultCode, 1);
    // Retirement works on whatever heads the list when the reply arrives. The reply was for
    // address 0, yet block 50 is reported and moved behind 60.
    EXPECT_EQ(r->address, 50);
    EXPECT_EQ(loop.driver->ReadList().first().address, 60);
}

TEST_F(Intake, SettingsWithdrawnInFlightKeepTheExchange)
{
    loop.driver->AddListReadVar(Block(3, 0, 1));
    const CommFrame *f = Build();
    loop.driver->SetComInfo(nullptr);
    // Without settings the reply is not judged and no failure is acted on: code 0 comes back and
    // the frame stays queued. Once the settings return, the same frame is offered for sending
    // again.
    EXPECT_EQ(Answer(QByteArray(), 0)->resultCode, 0);
    EXPECT_EQ(loop.driver->sendQueue.size(), 1);
    loop.driver->SetComInfo(&loop.info);
    EXPECT_EQ(loop.driver->ComCommunication(), f);
}

} // namespace
