// What each exchange makes of the variables it covers: a good read makes a
// value good with a fresh last-good time; a write's acknowledgement carries
// no value, so a written variable says so until a read brings it back.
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

} // namespace
