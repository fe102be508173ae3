// When a scan ends: once every cyclic block has been answered or given up
// once since the last scan end, whatever writes and one-shot reads come in
// between; a retry concludes nothing.
#include "loop/scan_tracker.h"

#include <gtest/gtest.h>

namespace {

constexpr qint32 OneShotKey = 7;

ExchangeRecord Exchange(int address, int resultCode, qint32 direction = orvex::ReadDirection,
                        qint32 hostKey = 0)
{
    ExchangeRecord r;
    r.frame.station = 1;
    r.frame.area = orvex::WordArea;
    r.frame.address = address;
    r.frame.count = 2;
    r.frame.direction = direction;
    r.frame.hostKey = hostKey;
    r.resultCode = resultCode;
    return r;
}

// Feeds the exchanges and returns the scans each one ended.
std::vector<int> Feed(ScanTracker &tracker, const std::vector<ExchangeRecord> &exchanges)
{
    std::vector<int> ended;
    for (const ExchangeRecord &r : exchanges)
        ended.push_back(tracker.afterExchange(r));
    return ended;
}

TEST(ScanTracker, AScanEndsAtTheExchangeThatConcludesItsLastBlock)
{
    ScanTracker tracker(OneShotKey);
    const int good = orvex::ResultGood;
    // First circle: the set of blocks {0, 10, 20} is complete when block 0
    // comes round again; that ends the first scan. From then on the scan ends
    // at its last block, not one exchange later.
    EXPECT_EQ(Feed(tracker, {Exchange(0, good), Exchange(10, good), Exchange(20, good),
                             Exchange(0, good), Exchange(10, good), Exchange(20, good),
                             Exchange(0, good), Exchange(10, good), Exchange(20, good)}),
              (std::vector<int>{0, 0, 0, 1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(tracker.knownBlocks(), 3);
}

TEST(ScanTracker, RetriesWritesAndOneShotReadsConcludeNoBlock)
{
    ScanTracker tracker(OneShotKey);
    const int good = orvex::ResultGood;
    Feed(tracker, {Exchange(0, good), Exchange(10, good), Exchange(0, good)}); // the set is {0, 10}
    EXPECT_EQ(Feed(tracker, {Exchange(10, orvex::ResultRetry), Exchange(10, orvex::ResultRetry),
                             Exchange(40, good, orvex::WriteDirection, 2),
                             Exchange(40, good, orvex::ReadDirection, OneShotKey),
                             Exchange(10, orvex::GiveUpNothing)}),
              (std::vector<int>{0, 0, 0, 0, 1}))
        << "a block given up has concluded; the scan goes on without its values";
}

TEST(ScanTracker, AListOfOneBlockEndsAScanAtEveryAnswer)
{
    ScanTracker tracker(OneShotKey);
    const int good = orvex::ResultGood;
    EXPECT_EQ(Feed(tracker, {Exchange(0, good), Exchange(0, good), Exchange(0, good)}),
              (std::vector<int>{0, 2, 1}))
        << "the second answer closes the first circle and is the whole second scan";
}

TEST(ScanTracker, ABlockOutsideTheKnownSetStartsLearningAgain)
{
    ScanTracker tracker(OneShotKey);
    const int good = orvex::ResultGood;
    Feed(tracker, {Exchange(0, good), Exchange(10, good), Exchange(0, good)});
    EXPECT_EQ(Feed(tracker, {Exchange(50, good), Exchange(60, good), Exchange(50, good),
                             Exchange(60, good)}),
              (std::vector<int>{0, 0, 1, 1}));
    tracker.reset();
    EXPECT_EQ(tracker.knownBlocks(), 0);
    EXPECT_EQ(Feed(tracker, {Exchange(60, good), Exchange(60, good)}), (std::vector<int>{0, 2}));
}

} // namespace

namespace {

TEST(ScanTracker, WithTheNumberOfBlocksKnownTheFirstScanEndsAtItsLastBlockToo)
{
    ScanTracker tracker(OneShotKey);
    tracker.expectBlocks(2);
    const int good = orvex::ResultGood;
    EXPECT_EQ(Feed(tracker,
                   {Exchange(0, good), Exchange(10, good), Exchange(0, good), Exchange(10, good)}),
              (std::vector<int>{0, 1, 0, 1}));
}

} // namespace
