// What each exchange makes of the variables it covers: a good read makes a
// value good with a fresh last-good time; a write's acknowledgement carries
// no value, so a written variable says so until a read brings it back; a
// lost line leaves no value good until a read after its return.
#include "loop/variable_state.h"
#include "modbus/result_codes.h"

#include <gtest/gtest.h>

#include <QtCore/QHash>

namespace {

Variable Word(const QString &name, int index)
{
    Variable v;
    v.name = name;
    v.area = orvex::WordArea;
    v.index = index;
    v.addressText = QString::number(index);
    return v;
}

// The driver's image as the monitor reads it: one word per address text,
// and every read of it counted.
QHash<QString, QByteArray> g_image;
int g_imageReads = 0;

qint32 ReadImage(void *, qint32, const QString &address, qint32, QByteArray &data, qint32)
{
    ++g_imageReads;
    data = g_image.value(address);
    return 1;
}

DriverApi ImageApi()
{
    g_image.clear();
    g_imageReads = 0;
    DriverApi api;
    api.GetRegisterData = &ReadImage;
    return api;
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

// Only an exchange that covers a variable, or a write handed to the driver,
// changes what the image holds for it: a refresh copies those, and a value
// the host wrote into the image shows though no exchange came for it yet.
TEST(VariableState, ARefreshCopiesWhatTheImageMayHaveChangedFor)
{
    const QList<Variable> vars{Word(QStringLiteral("level"), 10), Word(QStringLiteral("flow"), 11)};
    const DriverApi api = ImageApi();
    VariableMonitor monitor(vars, false);
    g_image[QStringLiteral("10")] = QByteArray("\x01\x00", 2);
    g_image[QStringLiteral("11")] = QByteArray("\x02\x00", 2);
    monitor.record(Exchange(orvex::ReadDirection, 10, 1000));
    monitor.record(Exchange(orvex::ReadDirection, 11, 1000));
    monitor.refreshValues(api);
    EXPECT_EQ(monitor.states()[0].bytes, QByteArray("\x01\x00", 2));
    EXPECT_EQ(monitor.states()[1].bytes, QByteArray("\x02\x00", 2));

    // A read of the first alone: the second is not asked for again.
    g_image[QStringLiteral("10")] = QByteArray("\x05\x00", 2);
    monitor.record(Exchange(orvex::ReadDirection, 10, 2000));
    g_imageReads = 0;
    monitor.refreshValues(api);
    EXPECT_EQ(monitor.states()[0].bytes, QByteArray("\x05\x00", 2));
    EXPECT_EQ(g_imageReads, 1);

    // Nothing covered either since: nothing to copy.
    monitor.refreshValues(api);
    EXPECT_EQ(g_imageReads, 1);

    // The host wrote the second into the image (a local-image write sends
    // no frame at all): it shows at the next refresh.
    g_image[QStringLiteral("11")] = QByteArray("\x07\x00", 2);
    monitor.imageWritten();
    monitor.refreshValues(api);
    EXPECT_EQ(monitor.states()[1].bytes, QByteArray("\x07\x00", 2));

    // A failed read changes nothing of the value on show, and the variable
    // is copied again once a good one covers it.
    ExchangeRecord failed = Exchange(orvex::ReadDirection, 10, 3000);
    failed.kind = ReplyKind::Timeout;
    failed.resultCode = orvex::GiveUpNothing;
    monitor.record(failed);
    g_image[QStringLiteral("10")] = QByteArray("\x09\x00", 2);
    monitor.record(Exchange(orvex::ReadDirection, 10, 4000));
    monitor.refreshValues(api);
    EXPECT_EQ(monitor.states()[0].bytes, QByteArray("\x09\x00", 2));
}

} // namespace
