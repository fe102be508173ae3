// The driver instance after construction, and the entry points that only
// store what the host hands over.
#include "core/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

TEST(DriverInstance, ConstructedState)
{
    auto d = std::make_unique<Orvex>();
    EXPECT_EQ(d->Settings(), nullptr);
    EXPECT_TRUE(d->ReadList().isEmpty());
    EXPECT_TRUE(d->WriteQueue().isEmpty());
    EXPECT_TRUE(d->OnceReadQueue().isEmpty());
    EXPECT_TRUE(d->sendQueue.isEmpty());
    EXPECT_TRUE(d->stationCells.isEmpty());
    EXPECT_EQ(d->callback.load(), nullptr);
    EXPECT_EQ(d->requestSource, 100);
    EXPECT_EQ(d->writeTurns, 0);
    EXPECT_EQ(d->onceTurns, 0);
    EXPECT_EQ(d->scanCounter.load(), 0);
    EXPECT_FALSE(d->faultFlag.load());
    EXPECT_TRUE(d->result.name.isEmpty());
    EXPECT_TRUE(d->result.addressText.isEmpty());
    EXPECT_TRUE(d->result.value.isEmpty());
    EXPECT_EQ(d->result.resultCode, 0);
    for (const auto &area : d->image.bits)
        EXPECT_TRUE(std::all_of(std::begin(area), std::end(area), [](quint8 b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(d->image.words), std::end(d->image.words),
                            [](quint16 w) { return w == 0; }));
    // Both locks are tried without waiting, so a lock that construction left held shows up as a
    // failed check and not as a hang. They are released again in reverse order before the driver
    // is destroyed.
    EXPECT_TRUE(d->listLock.tryLock());
    EXPECT_TRUE(d->imageLock.tryLock());
    d->imageLock.unlock();
    d->listLock.unlock();
}

TEST(DriverInstance, SetComInfoResetsOnlyTheTwoResetFields)
{
    ComInfo info;
    // The record is walked as 19 qint32 fields in a row, so adding, moving or retyping a field of
    // ComInfo shifts these indices. Each field gets its own nonzero value (index 4 holds 104),
    // which makes both a stray clear and a copied neighbour visible.
    qint32 *fields = reinterpret_cast<qint32 *>(&info);
    for (int i = 0; i < 19; ++i)
        fields[i] = 100 + i;
    Orvex d;
    d.SetComInfo(&info);
    EXPECT_EQ(d.Settings(), &info);
    for (int i = 0; i < 19; ++i) {
        // Indices count from 0 and the failure text from 1, so the two cleared fields are reported
        // as 11 and 14.
        const bool reset = (i == 10 || i == 13);
        EXPECT_EQ(fields[i], reset ? 0 : 100 + i) << "field " << i + 1;
    }
}

TEST(DriverInstance, SetComInfoSwitchesRecordsAndToleratesNull)
{
    ComInfo first, second;
    Orvex d;
    d.SetComInfo(&first);
    d.SetComInfo(&second);
    EXPECT_EQ(d.Settings(), &second);
    d.SetComInfo(nullptr);
    EXPECT_EQ(d.Settings(), nullptr);
}

// A plain function pointer carries no state, so the callbacks count in globals. Nothing resets
// them; another test that uses these callbacks has to compare with the count it started from.
int g_firstCalls = 0;
int g_secondCalls = 0;
void FirstCallback(qint32, qint32, qint32, qint32)
{
    ++g_firstCalls;
}
void SecondCallback(qint32, qint32, qint32, qint32)
{
    ++g_secondCalls;
}

TEST(DriverInstance, SecondCallbackReplacesFirst)
{
    Orvex d;
    d.RegistCallBackFuncIntf(FirstCallback, 7);
    d.RegistCallBackFuncIntf(SecondCallback, 8);
    EXPECT_EQ(d.callback.load(), &SecondCallback);
    EXPECT_EQ(d.callbackUserValue.load(), 8);
    // Calling through the stored pointer shows that registering replaces: the first callback's
    // count must stay at 0.
    d.callback.load()(0, 0, 0, 1);
    EXPECT_EQ(g_firstCalls, 0);
    EXPECT_EQ(g_secondCalls, 1);
}

} // namespace
