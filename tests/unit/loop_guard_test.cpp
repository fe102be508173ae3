// A second thread in the communication loop: while one ComCommunication or
// DataCom call runs, an overlapping call returns null or result code 0 and
// changes nothing. The overlap is made certain by calling from another
// thread inside the host's callback, which the driver runs in the middle of
// both calls.
#include "loop_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <tuple>

using namespace looptest;

namespace {

// What the two loop calls may change.
using LoopState = std::tuple<qsizetype, qsizetype, qsizetype, qsizetype, qint32, qint32, qint32,
                             qint32, qint32, qint32, bool>;

LoopState StateOf(const Orvex &d, const ComInfo &info)
{
    return {
        d.sendQueue.size(),  d.ReadList().size(), d.WriteQueue().size(), d.OnceReadQueue().size(),
        d.result.resultCode, d.requestSource,     d.writeTurns,          d.onceTurns,
        info.failureCount,   info.framesAnswered, d.faultFlag.load()};
}

struct Overlap {
    Loop *loop = nullptr;
    bool called = false;
    bool returned = false; // within the wait: an overlapping call must not block
    const CommFrame *frame = reinterpret_cast<const CommFrame *>(1);
    const VarItem *record = nullptr;
    qint32 code = -1;
    bool stateKept = false;
    std::future<void> pending; // joined after the outer call has returned
};
Overlap g_overlap;

void OverlapFromAnotherThread(qint32, qint32, qint32, qint32)
{
    Overlap &o = g_overlap;
    o.called = true;
    Orvex &d = *o.loop->driver;
    const LoopState before = StateOf(d, o.loop->info);
    o.pending = std::async(std::launch::async, [&o, &d] {
        o.frame = d.ComCommunication();
        o.record = d.DataCom(QByteArray("\x01\x04\x00", 3), 3);
        o.code = o.record->resultCode;
    });
    // Generous: a caught call returns at once, one that is let in waits for
    // the list lock this thread holds until the callback returns.
    o.returned = o.pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    o.stateKept = o.returned && StateOf(d, o.loop->info) == before;
}

struct GuardCase {
    const char *name;
    qint32 onceCount; // -1: no frame can be built, so ComCommunication reports it
    bool callbackInDataCom;
};

const GuardCase kGuardCases[] = {
    {"inside_DataCom", 1, true},
    {"inside_ComCommunication", -1, false},
};

class LoopGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(LoopGuard, OverlappingCallIsTurnedAway)
{
    const GuardCase &c = GetParam();
    Loop loop;
    g_overlap = Overlap{};
    g_overlap.loop = &loop;
    loop.driver->RegistCallBackFuncIntf(OverlapFromAnotherThread, 0);
    loop.driver->AddListReadVar(Block(3, 0, 2));
    VarItem once = Block(3, 10, c.onceCount);
    loop.driver->AddListOnceReadVar(once, 1);

    const CommFrame *frame = loop.driver->ComCommunication();
    if (c.callbackInDataCom) {
        ASSERT_NE(frame, nullptr);
        const QByteArray reply = ReplyFor(*frame);
        EXPECT_EQ(loop.driver->DataCom(reply, qint32(reply.size()))->resultCode, 1);
    }
    if (g_overlap.pending.valid())
        g_overlap.pending.wait();

    ASSERT_TRUE(g_overlap.called);
    EXPECT_TRUE(g_overlap.returned) << "the overlapping call waited for the one under way";
    EXPECT_EQ(g_overlap.frame, nullptr);
    EXPECT_NE(g_overlap.record, &loop.driver->result);
    EXPECT_EQ(g_overlap.code, 0);
    EXPECT_TRUE(g_overlap.stateKept);
    // Once the first call is over the loop is free again.
    const CommFrame *next = loop.driver->ComCommunication();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->item.address, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, LoopGuard, ::testing::ValuesIn(kGuardCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
