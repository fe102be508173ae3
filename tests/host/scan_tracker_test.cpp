// When a scan ends: at the driver's scan-complete flag, or, while failures
// keep that flag down, when the cyclic list comes full circle.
#include "scan_tracker.h"

#include <gtest/gtest.h>

namespace {

ExchangeRecord CyclicExchange(int address, int resultCode, bool resent = false)
{
    ExchangeRecord r;
    r.frame.station = 1;
    r.frame.area = 3;
    r.frame.address = address;
    r.frame.count = 2;
    r.frame.hostKey = 0;
    r.frame.hostSubKey = -1; // a block of the cyclic list
    r.resultCode = resultCode;
    r.resent = resent;
    return r;
}

TEST(ScanTracker, EndsAScanAtTheDriversFlagAndLowersItForTheNextOne)
{
    ComInfo info;
    ScanTracker tracker;
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(0, 1)));
    info.scanComplete = 1; // as the driver raises it
    EXPECT_TRUE(tracker.afterExchange(info, CyclicExchange(10, 1)));
    EXPECT_EQ(info.scanComplete, 0);
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(0, 1))) << "full circle without a failure: the flag decides";
    info.scanComplete = 1;
    EXPECT_TRUE(tracker.afterIdleTurn(info));
    EXPECT_FALSE(tracker.afterIdleTurn(info));
}

TEST(ScanTracker, WhileFailuresKeepTheFlagDownAFullCircleEndsTheScan)
{
    ComInfo info;
    ScanTracker tracker;
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(0, 1)));
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(10, 0)));
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(10, 0, true)));
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(10, 41, true))) << "given up";
    EXPECT_TRUE(tracker.afterExchange(info, CyclicExchange(0, 1))) << "the first block again";
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(10, 1)));
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(0, 1))) << "no failure in this circle";
}

TEST(ScanTracker, AResentFirstBlockIsNoNewCircle)
{
    ComInfo info;
    ScanTracker tracker;
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(0, 0)));
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(0, 1, true)));
    EXPECT_FALSE(tracker.afterExchange(info, CyclicExchange(10, 1)));
    EXPECT_TRUE(tracker.afterExchange(info, CyclicExchange(0, 1)));
}

} // namespace
