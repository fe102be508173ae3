// What each exchange makes of the variables it covers: a good read makes a
// value good with a fresh last-good time; a write's acknowledgement carries
// no value, so a written variable says so until a read brings it back; a
// lost line leaves no value good until a read after its return.
#include "loop/variable_state.h"
#include "modbus/result_codes.h"

#include <gtest/gtest.h>

namespace {

Variable Word(const QString &name, int index)
{
    Variable v;
    v.name = name;
    v.area = orvex::WordArea;
    v.index = index;
    return v;
}

ExchangeRecord Exchange(int direction, int index, qint64 doneUs)
{
    ExchangeRecord r;
    r.frame.station = 1;
    r.frame.area = orvex::WordArea;
    r.frame.address = index;
    r.frame.count = 1;
    r.frame.direction = direction;
    r.kind = ReplyKind::Good;
    r.resultCode = orvex::ResultGood;
    r.doneUs = doneUs;
    return r;
}

TEST(VariableState, AWrittenValueIsNotGoodUntilAReadBringsItBack)
{
    const QList<Variable> vars{Word(QStringLiteral("setpoint"), 10),
                               Word(QStringLiteral("other"), 11)};
    VariableMonitor monitor(vars, false);
    monitor.record(Exchange(orvex::ReadDirection, 10, 1000));
    ASSERT_TRUE(monitor.states()[0].ok);
    EXPECT_EQ(monitor.states()[0].lastGoodUs, 1000);

    monitor.record(Exchange(orvex::WriteDirection, 10, 2000));
    const VariableState &written = monitor.states()[0];
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.status, QStringLiteral("written, not read back"));
    EXPECT_EQ(written.lastGoodUs, 1000) << "no reply carried the value";
    EXPECT_EQ(monitor.states()[1].status, QStringLiteral("waiting")) << "the write covers one";

    monitor.record(Exchange(orvex::ReadDirection, 10, 3000));
    EXPECT_TRUE(monitor.states()[0].ok);
    EXPECT_EQ(monitor.states()[0].lastGoodUs, 3000);
}

TEST(VariableState, ALostLineLeavesNoValueGoodUntilAReadAfterItsReturn)
{
    const QList<Variable> vars{Word(QStringLiteral("counter"), 10),
                               Word(QStringLiteral("level"), 11),
                               Word(QStringLiteral("never"), 12)};
    VariableMonitor monitor(vars, false);
    monitor.record(Exchange(orvex::ReadDirection, 10, 1000));
    monitor.record(Exchange(orvex::ReadDirection, 11, 1000));
    ASSERT_TRUE(monitor.states()[0].ok && monitor.states()[1].ok);

    monitor.lineLost();
    for (int i : {0, 1}) {
        const VariableState &s = monitor.states()[i];
        EXPECT_FALSE(s.ok) << i;
        EXPECT_TRUE(s.everRead) << i << ": the last good value stays on show";
        EXPECT_EQ(s.lastGoodUs, 1000) << i;
        EXPECT_EQ(s.status, QStringLiteral("not read since the line was lost")) << i;
    }
    EXPECT_EQ(monitor.states()[2].status, QStringLiteral("waiting")) << "still never read";

    // The first read after the return brings back only what it covers.
    monitor.record(Exchange(orvex::ReadDirection, 10, 5000));
    EXPECT_TRUE(monitor.states()[0].ok);
    EXPECT_EQ(monitor.states()[0].lastGoodUs, 5000);
    EXPECT_FALSE(monitor.states()[1].ok);
}

} // namespace
