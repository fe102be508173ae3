// A generic device whose coils and discrete inputs have holes (pymodbus with
// sparse blocks: coils 9 and 10 but not 8 or 11-15; inputs 3, 4 and 6). The
// driver reads bits by whole bytes, which such a device refuses; under its
// map the tool reads exactly the bits the variables occupy, so every value
// is read, by either planner and by --read-once, and equals what mbpoll
// reads from the same device.
#include "cli_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int PeerStartMs = 15000;

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

const char Variables[] = R"({"variables": [
  {"name": "c9", "table": "coil", "bit": 9},
  {"name": "c10", "table": "coil", "bit": 10},
  {"name": "d3", "table": "discrete", "bit": 3, "count": 2},
  {"name": "d6", "table": "discrete", "bit": 6}
]})";

class SparseBits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(socat_.start(S("socat"), {S("pty,raw,echo=0,link=") + path("ttyA"),
                                              S("pty,raw,echo=0,link=") + path("ttyB")}));
        ASSERT_TRUE(WaitForPath(path("ttyB"), PeerStartMs));
        peer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer_.start(S("/usr/bin/python3"), {S(ORVEX_SPARSE_BITS_PEER), path("ttyA")});
        ASSERT_TRUE(peer_.waitForStarted(PeerStartMs));
        ASSERT_TRUE(peer_.waitForReadyRead(PeerStartMs)) << "the server did not start";
        ASSERT_EQ(peer_.readLine().trimmed().toStdString(), "ready");
        vars_ = WriteFile(path("vars.json"), Variables);
    }
    void TearDown() override
    {
        peer_.kill();
        peer_.waitForFinished(PeerStartMs);
    }
    QString path(const char *name) const { return dir_.filePath(QLatin1String(name)); }

    HostRun host(const QStringList &more) const
    {
        return RunOrvexHost(QStringList{S("--port"), path("ttyB"), S("--baud"), S("115200"),
                                        S("--map"), S("generic"), S("--vars"), vars_,
                                        S("--timeout"), S("300")} +
                            more);
    }

    // mbpoll's reading of count bits from the 1-based reference ref of a
    // table (0 coils, 1 discrete inputs), each "[ref]: value" line.
    QList<int> mbpoll(int table, int ref, int count) const
    {
        QProcess p;
        p.start(S("mbpoll"),
                {S("-m"), S("rtu"), S("-b"), S("115200"), S("-P"), S("none"), S("-a"), S("1"),
                 S("-t"), QString::number(table), S("-r"), QString::number(ref), S("-c"),
                 QString::number(count), S("-1"), path("ttyB")});
        EXPECT_TRUE(p.waitForFinished(PeerStartMs));
        QList<int> values;
        const QRegularExpression line(S("^\\[(\\d+)\\]:\\s+(\\d+)"),
                                      QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
        while (it.hasNext())
            values.append(it.next().captured(2).toInt());
        return values;
    }

    QTemporaryDir dir_;
    Peer socat_;
    QProcess peer_;
    QString vars_;
};

QList<int> Bits(const QJsonObject &scan, const char *name)
{
    QList<int> bits;
    for (const double v : ValuesOf(scan, name))
        bits.append(int(v));
    return bits;
}

TEST_F(SparseBits, EveryBitIsReadByBothPlannersAndAgreesWithMbpoll)
{
    // The device's own answer, bit by bit, where its bits are.
    const QList<int> coils = mbpoll(0, 10, 2); // coils 9 and 10
    const QList<int> inputs = mbpoll(1, 4, 2); // discrete inputs 3 and 4
    const QList<int> input6 = mbpoll(1, 7, 1); // discrete input 6
    ASSERT_EQ(coils.size(), 2);
    ASSERT_EQ(inputs.size(), 2);
    ASSERT_EQ(input6.size(), 1);
    for (const char *planner : {"wire", "driver"}) {
        const HostRun run = host({S("--planner"), S(planner), S("--scans"), S("3"), S("--json")});
        ASSERT_TRUE(run.finished) << planner;
        EXPECT_EQ(run.exitCode, 0) << planner << "\n" << run.err.constData();
        const QList<QJsonObject> scans = run.jsonLines();
        ASSERT_FALSE(scans.isEmpty()) << planner;
        const QJsonObject last = scans.last();
        for (const char *name : {"c9", "c10", "d3", "d6"})
            EXPECT_EQ(Variable(last, name)[S("quality")].toString(), S("good"))
                << planner << " " << name << "\n"
                << run.out.constData();
        EXPECT_EQ(Bits(last, "c9"), QList<int>{coils[0]}) << planner;
        EXPECT_EQ(Bits(last, "c10"), QList<int>{coils[1]}) << planner;
        EXPECT_EQ(Bits(last, "d3"), inputs) << planner;
        EXPECT_EQ(Bits(last, "d6"), input6) << planner;
        EXPECT_FALSE(run.err.contains("refused as one read")) << planner << run.err.constData();
    }
    // One-shot reads go the same way.
    const HostRun once = host({S("--read-once"), S("c9"), S("--read-once"), S("d6"), S("--plain")});
    EXPECT_EQ(once.exitCode, 0) << once.err.constData();
    EXPECT_TRUE(once.out.contains(QStringLiteral("read-once c9: read: %1").arg(coils[0]).toUtf8()))
        << once.out.constData();
    EXPECT_TRUE(once.out.contains(QStringLiteral("read-once d6: read: %1").arg(input6[0]).toUtf8()))
        << once.out.constData();
}

} // namespace
