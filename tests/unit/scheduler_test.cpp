// Which list the next request comes from, and when the same frame is sent again.
#include "loop_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace looptest;

namespace {

// Checks how the driver shares the line between writes, one-shot reads and cyclic blocks. A table
// of queue fillings is run exchange by exchange and the served sources are spelled as a string;
// the single tests then set up one situation each and look at the turn counters, the lists and the
// frame returned. A frame stays the current one until DataCom takes its reply, so tests that want
// the next request either answer the frame first or use Step.
struct OrderCase {
    const char *name;
    int writes;
    int onceReads;
    int cyclicBlocks;
    // One character per exchange: W write, O one-shot read, C cyclic block,
    // '-' a call that returns null (idle pass).
    const char *expected;
};

// Writes and one-shot reads get up to five turns each before a cyclic block, which starts both
// counts afresh. With 7 writes and 7 one-shots that gives five W, five O, C, then the remaining
// two W and two O, and cyclic blocks from there on. Without cyclic blocks an idle pass takes that
// place, hence the '-' before the sixth write.
const OrderCase kOrder[] = {
    {"cyclic_only", 0, 0, 2, "CCCCCC"},
    {"writes_and_cyclic", 12, 0, 2, "WWWWWCWWWWWCWWCC"},
    {"once_and_cyclic", 0, 12, 2, "OOOOOCOOOOOCOOCC"},
    {"all_three", 7, 7, 2, "WWWWWOOOOOCWWOOCC"},
    {"writes_and_once_no_cyclic", 6, 6, 0, "WWWWWOOOOO-WO--"},
    {"writes_only", 6, 0, 0, "WWWWW-W--"},
};

class SchedulerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SchedulerOrder, ServesListsInTurn)
{
    const OrderCase &c = GetParam();
    // The order is the same in both framings.
    for (const qint32 framing : {0, 1}) {
        SCOPED_TRACE(framing ? "sum framing" : "CRC framing");
        Loop loop;
        loop.info.framing = framing;
        for (int i = 0; i < c.cyclicBlocks; ++i)
            loop.driver->AddListReadVar(Block(3, 100 * i, 2));
        for (int i = 0; i < c.writes; ++i)
            loop.driver->AddListWriteVar(Write(3, 200 + i, QByteArray::fromHex("0100")), 1);
        for (int i = 0; i < c.onceReads; ++i) {
            VarItem once = Block(3, 300 + i, 1);
            once.hostKey = i; // distinct keys: each piece is its own read
            loop.driver->AddListOnceReadVar(once, 1);
        }
        std::string served;
        // The expected string also sets the number of calls: "WWWWW-W--" makes nine, the last two
        // showing that the emptied queue stays idle.
        for (size_t i = 0; i < std::char_traits<char>::length(c.expected); ++i) {
            switch (loop.Step()) {
            case SourceWrite:
                served += 'W';
                break;
            case SourceOnceRead:
                served += 'O';
                break;
            case SourceCyclic:
                served += 'C';
                break;
            default:
                served += '-';
                break;
            }
        }
        EXPECT_EQ(served, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, SchedulerOrder, ::testing::ValuesIn(kOrder),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Scheduler, IdlePassResetsTurnsAndCompletesTheScan)
{
    Loop loop;
    // The counters are set by hand to values other than 0, as a fresh driver could not show that
    // the pass resets them.
    loop.driver->writeTurns = 3;
    loop.driver->onceTurns = 4;
    EXPECT_EQ(loop.driver->ComCommunication(), nullptr);
    EXPECT_EQ(loop.driver->writeTurns, 0);
    EXPECT_EQ(loop.driver->onceTurns, 0);
    EXPECT_EQ(loop.info.scanComplete, 1);
    EXPECT_EQ(loop.driver->requestSource, SourceNone) << "no list was served";
}

TEST(Scheduler, UnansweredFrameIsReturnedAgainWhateverChanges)
{
    Loop loop;
    loop.driver->AddListReadVar(Block(3, 0, 2));
    const CommFrame *first = loop.driver->ComCommunication();
    ASSERT_NE(first, nullptr);
    // A copy is kept because both pointers lead to the same queued frame; comparing one with the
    // other would compare the frame with itself.
    const QByteArray bytes = first->request;
    // Station 01, function 04, address field 0x7595 = 30101 for the block's address 0, count 2,
    // then the two CRC bytes.
    EXPECT_EQ(bytes, QByteArray::fromHex("0104759500027BEB"));
    // Both changes would show in a newly built request: another framing, and a write that is
    // served ahead of cyclic blocks.
    loop.info.framing = 1;
    loop.driver->AddListWriteVar(Write(3, 5, QByteArray::fromHex("0100")), 1);
    const CommFrame *again = loop.driver->ComCommunication();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->request, bytes);
    EXPECT_EQ(loop.driver->writeTurns, 0) << "a resend counts no turn";
}

TEST(Scheduler, FramingIsChosenAfreshAtEachBuild)
{
    Loop loop;
    loop.driver->AddListReadVar(Block(3, 150, 2));
    loop.info.framing = 1;
    const CommFrame *sum = loop.driver->ComCommunication();
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->requestLength, 22);
    const QByteArray reply = ReplyFor(*sum);
    // The reply has to be taken first; an open exchange would return the old frame whatever the
    // framing is now.
    loop.driver->DataCom(reply, reply.size());
    loop.info.framing = 0;
    const CommFrame *crc = loop.driver->ComCommunication();
    ASSERT_NE(crc, nullptr);
    // The same block takes 8 bytes with the CRC and 22 with the sum framing, so the length alone
    // tells which one was built.
    EXPECT_EQ(crc->requestLength, 8);
}

TEST(Scheduler, WriteArrivingDuringOneShotsIsServedWhileTurnsRemain)
{
    Loop loop;
    loop.driver->AddListReadVar(Block(3, 0, 1));
    for (int i = 0; i < 3; ++i) {
        VarItem once = Block(3, 10 + i, 1);
        once.hostKey = i;
        loop.driver->AddListOnceReadVar(once, 1);
    }
    EXPECT_EQ(loop.Step(), SourceOnceRead);
    loop.driver->AddListWriteVar(Write(3, 40, QByteArray::fromHex("0700")), 1);
    EXPECT_EQ(loop.Step(), SourceWrite) << "write turns is 0, below 5";

    // With five write turns used, a new write waits for the cyclic turn.
    Loop busy;
    busy.driver->AddListReadVar(Block(3, 0, 1));
    // Puts the driver where five served writes would leave it, without running them. The cyclic
    // turn then clears the count and the write follows.
    busy.driver->writeTurns = 5;
    busy.driver->AddListWriteVar(Write(3, 40, QByteArray::fromHex("0700")), 1);
    EXPECT_EQ(busy.Step(), SourceCyclic);
    EXPECT_EQ(busy.Step(), SourceWrite);
}

TEST(Scheduler, NothingBeforeSettings)
{
    Orvex driver;
    // A bare driver without the settings that Loop supplies: the block is listed, yet no frame may
    // be queued for it.
    driver.AddListReadVar(Block(3, 0, 2));
    EXPECT_EQ(driver.ComCommunication(), nullptr);
    EXPECT_TRUE(driver.sendQueue.isEmpty());
    EXPECT_EQ(driver.requestSource, SourceNone);
}

// Entries the framing cannot build leave their place instead of blocking
// everything behind them.
TEST(Scheduler, AreaZeroWriteReachesTheImageOnceAndMakesRoom)
{
    Loop loop;
    loop.driver->AddListWriteVar(Write(0, 9, QByteArray::fromHex("01")), 1);
    loop.driver->AddListWriteVar(Write(3, 7, QByteArray::fromHex("3412")), 1);
    EXPECT_EQ(loop.driver->ComCommunication(), nullptr) << "no frame for an area-0 write";
    EXPECT_EQ(loop.driver->WriteQueue().size(), 1);
    // Bit 9 lies in byte 9 / 8 = 1 at position 9 % 8 = 1, and 1 << 1 is 0x02.
    EXPECT_EQ(loop.driver->image.bits[0][1], 0x02) << "bit 9 of area 0 was set";
    const CommFrame *next = loop.driver->ComCommunication();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->item.address, 7);
}

// The callback is a plain function without a context argument, so what it receives is kept in
// globals.
int g_tag = 0, g_key = 0, g_sub = 0, g_status = 0, g_calls = 0;
void Record(qint32 tag, qint32 key, qint32 sub, qint32 status)
{
    g_tag = tag, g_key = key, g_sub = sub, g_status = status, ++g_calls;
}

TEST(Scheduler, UnbuildableOneShotIsGivenUpAndReported)
{
    // The globals outlive a single test, so the count starts from 0 here.
    g_calls = 0;
    Loop loop;
    loop.info.notificationTag = 77;
    loop.driver->RegistCallBackFuncIntf(Record, 0);
    VarItem odd = Block(5, 10, 1);
    odd.hostKey = 4;
    odd.hostSubKey = 9;
    loop.driver->AddListOnceReadVar(odd, 1);
    loop.driver->AddListReadVar(Block(3, 0, 1));
    // The call that drops the entry returns null even though a cyclic block is waiting; that block
    // is served by the next call.
    EXPECT_EQ(loop.driver->ComCommunication(), nullptr);
    EXPECT_TRUE(loop.driver->OnceReadQueue().isEmpty());
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_tag, 77);
    EXPECT_EQ(g_key, 4);
    EXPECT_EQ(g_sub, 9);
    EXPECT_EQ(g_status, 2);
    EXPECT_NE(loop.driver->ComCommunication(), nullptr) << "the cyclic block follows";
}

TEST(Scheduler, UnbuildableCyclicBlockTurnsToTheBack)
{
    Loop loop;
    loop.driver->AddListReadVar(Block(5, 10, 1));
    loop.driver->AddListReadVar(Block(3, 20, 1));
    // The block that cannot be built moves behind the other one and stays listed, so the next call
    // reaches the area 3 block.
    EXPECT_EQ(loop.driver->ComCommunication(), nullptr);
    ASSERT_EQ(loop.driver->ReadList().size(), 2);
    EXPECT_EQ(loop.driver->ReadList().first().area, 3);
    EXPECT_EQ(loop.driver->ReadList().last().area, 5);
    // The sum framing builds every area: the same block is sent there.
    loop.info.framing = 1;
    // Brings the area 5 block back to the front. Left at the back, the area 3 block would be built
    // and a frame would prove nothing about area 5.
    loop.driver->ReadList().move(1, 0);
    EXPECT_NE(loop.driver->ComCommunication(), nullptr);
}

} // namespace
