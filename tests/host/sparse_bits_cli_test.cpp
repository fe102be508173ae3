// A generic device whose coils and discrete inputs have holes (pymodbus with
// sparse blocks: coils 9 and 10 but not 8 or 11-15; inputs 3, 4 and 6). The
// driver reads bits by whole bytes, which such a device refuses; under its
// map the tool reads exactly the bits the variables occupy, so every value
// is read, by either planner and by --read-once, and equals what mbpoll
// reads from the same device. A variable on a bit the device does not have
// is bad on its own, with the device's exception, while its neighbours in
// the same byte are read; and every wire request of such a read is traced
// with its own reply.
#include "cli_support.h"
#include "http_client.h"

#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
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

// c8 and d5 sit on bits the device does not have, each inside a byte whose
// other bits it has.
const char WithHoles[] = R"({"variables": [
  {"name": "c8", "table": "coil", "bit": 8},
  {"name": "c9", "table": "coil", "bit": 9},
  {"name": "c10", "table": "coil", "bit": 10},
  {"name": "d3", "table": "discrete", "bit": 3, "count": 2},
  {"name": "d5", "table": "discrete", "bit": 5},
  {"name": "d6", "table": "discrete", "bit": 6}
]})";

QList<int> Bits(const QJsonObject &scan, const char *name)
{
    QList<int> bits;
    for (const double v : ValuesOf(scan, name))
        bits.append(int(v));
    return bits;
}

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
        holes_ = WriteFile(path("holes.json"), WithHoles);
    }
    void TearDown() override
    {
        peer_.kill();
        peer_.waitForFinished(PeerStartMs);
    }
    QStringList lineArguments(const QString &vars) const
    {
        return {S("--port"),  path("ttyB"), S("--baud"), S("115200"),    S("--map"),
                S("generic"), S("--vars"),  vars,        S("--timeout"), S("300")};
    }
    QString path(const char *name) const { return dir_.filePath(QLatin1String(name)); }

    HostRun host(const QStringList &more, const QString &vars = QString()) const
    {
        return RunOrvexHost(lineArguments(vars.isEmpty() ? vars_ : vars) + more);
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

    // The bits the device has, as mbpoll reads them.
    struct DeviceBits {
        QList<int> coils;  // coils 9 and 10
        QList<int> inputs; // discrete inputs 3 and 4
        QList<int> input6; // discrete input 6
        bool complete() const
        {
            return coils.size() == 2 && inputs.size() == 2 && input6.size() == 1;
        }
    };
    DeviceBits deviceBits() const { return {mbpoll(0, 10, 2), mbpoll(1, 4, 2), mbpoll(1, 7, 1)}; }

    // The variables on bits the device has are good and hold its values.
    static void ExpectAsTheDevice(const QJsonObject &scan, const DeviceBits &device,
                                  const char *planner)
    {
        for (const char *name : {"c9", "c10", "d3", "d6"})
            EXPECT_EQ(Variable(scan, name)[S("quality")].toString(), S("good"))
                << planner << " " << name;
        EXPECT_EQ(Bits(scan, "c9"), QList<int>{device.coils[0]}) << planner;
        EXPECT_EQ(Bits(scan, "c10"), QList<int>{device.coils[1]}) << planner;
        EXPECT_EQ(Bits(scan, "d3"), device.inputs) << planner;
        EXPECT_EQ(Bits(scan, "d6"), device.input6) << planner;
    }

    QTemporaryDir dir_;
    Peer socat_;
    QProcess peer_;
    QString vars_;
    QString holes_;
};

TEST_F(SparseBits, EveryBitIsReadByBothPlannersAndAgreesWithMbpoll)
{
    // The device's own answer, bit by bit, where its bits are.
    const DeviceBits device = deviceBits();
    ASSERT_TRUE(device.complete());
    for (const char *planner : {"wire", "driver"}) {
        const HostRun run = host({S("--planner"), S(planner), S("--scans"), S("3"), S("--json")});
        ASSERT_TRUE(run.finished) << planner;
        EXPECT_EQ(run.exitCode, 0) << planner << "\n" << run.err.constData();
        const QList<QJsonObject> scans = run.jsonLines();
        ASSERT_FALSE(scans.isEmpty()) << planner;
        const QJsonObject last = scans.last();
        ExpectAsTheDevice(last, device, planner);
        EXPECT_FALSE(run.err.contains("refused as one read")) << planner << run.err.constData();
    }
    // One-shot reads go the same way.
    const HostRun once = host({S("--read-once"), S("c9"), S("--read-once"), S("d6"), S("--plain")});
    EXPECT_EQ(once.exitCode, 0) << once.err.constData();
    EXPECT_TRUE(
        once.out.contains(QStringLiteral("read-once c9: read: %1").arg(device.coils[0]).toUtf8()))
        << once.out.constData();
    EXPECT_TRUE(
        once.out.contains(QStringLiteral("read-once d6: read: %1").arg(device.input6[0]).toUtf8()))
        << once.out.constData();
}

// How many lines of the trace send the request whose bytes begin so.
int Sent(const QByteArray &trace, const char *head)
{
    return int(trace.count(QByteArray("-> ") + head));
}

TEST_F(SparseBits, AVariableOnAMissingBitIsBadAloneAndAskedAgainOnTheRecoverySchedule)
{
    const DeviceBits device = deviceBits();
    ASSERT_TRUE(device.complete());
    // mbpoll is refused the missing bits as the tool is.
    EXPECT_TRUE(mbpoll(0, 9, 1).isEmpty());
    EXPECT_TRUE(mbpoll(1, 6, 1).isEmpty());
    constexpr int Scans = 12;
    for (const char *planner : {"wire", "driver"}) {
        const HostRun run = host({S("--planner"), S(planner), S("--scans"), QString::number(Scans),
                                  S("--json"), S("--trace")},
                                 holes_);
        ASSERT_TRUE(run.finished) << planner << run.err.constData();
        const QList<QJsonObject> scans = run.jsonLines();
        ASSERT_FALSE(scans.isEmpty()) << planner << run.err.constData();
        // Never shown good, in any scan; the reason is the device's.
        for (const QJsonObject &scan : scans) {
            for (const char *name : {"c8", "d5"}) {
                const QJsonObject v = Variable(scan, name);
                EXPECT_EQ(v[S("quality")].toString(), S("bad")) << planner << " " << name;
            }
        }
        const QJsonObject last = scans.last();
        for (const char *name : {"c8", "d5"})
            EXPECT_TRUE(Variable(last, name)[S("reason")].toString().contains(
                S("exception 2 (illegal data address)")))
                << planner << " " << name << " "
                << Variable(last, name)[S("reason")].toString().toStdString();
        ExpectAsTheDevice(last, device, planner);
        // The missing bits' own requests (coil 8, input 5, one bit each) go
        // on the first read and again on the tenth, not on every scan.
        EXPECT_EQ(Sent(run.err, "01 01 00 08 00 01"), 2) << planner << run.err.constData();
        EXPECT_EQ(Sent(run.err, "01 02 00 05 00 01"), 2) << planner;
        // Their neighbours are read every scan.
        EXPECT_EQ(Sent(run.err, "01 01 00 0A 00 01"), Scans) << planner;
    }
}

TEST_F(SparseBits, EveryWireRequestIsTracedWithItsOwnReply)
{
    const HostRun run = host({S("--scans"), S("2"), S("--trace")}, holes_);
    ASSERT_TRUE(run.finished) << run.err.constData();
    const QList<QByteArray> lines = run.err.split('\n');
    // The whole byte of coils went first and was refused; then each bit.
    const auto pairOf = [&](const char *head) {
        for (int i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].contains(QByteArray("-> ") + head))
                return lines[i + 1];
        }
        return QByteArray();
    };
    EXPECT_TRUE(pairOf("01 01 00 08 00 08").contains("<- 01 81 02")) << run.err.constData();
    EXPECT_TRUE(pairOf("01 01 00 08 00 01").contains("<- 01 81 02")) << run.err.constData();
    EXPECT_TRUE(
        pairOf("01 01 00 09 00 01")
            .contains(QStringLiteral("<- 01 01 01 0%1").arg(mbpoll(0, 10, 1).value(0)).toUtf8()))
        << run.err.constData();
    // Each request line is followed by its reply.
    int requests = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].contains(" -> "))
            continue;
        ++requests;
        int k = i + 1;
        while (k < lines.size() && lines[k].contains("    ")) // notes about the frame
            ++k;
        ASSERT_LT(k, lines.size());
        EXPECT_TRUE(lines[k].contains(" <- ")) << lines[i].constData() << "\n"
                                               << lines[k].constData();
    }
    EXPECT_GT(requests, 4);
}

// The wire frames of an exchange /api/exchanges holds that sent the
// request beginning so among several, read until one shows (or the wait is
// over).
QJsonArray FramesWith(const QUrl &url, const QString &head)
{
    const QString token = QUrlQuery(url).queryItemValue(S("token"));
    const Headers auth =
        token.isEmpty()
            ? Headers{}
            : Headers{qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8())};
    QJsonArray found;
    WaitFor([&] {
        const QJsonArray all = Send("GET", quint16(url.port()), S("/api/exchanges"), auth)
                                   .json()[S("exchanges")]
                                   .toArray();
        for (const QJsonValue &e : all) {
            const QJsonArray frames = e.toObject()[S("wire_frames")].toArray();
            for (const QJsonValue &f : frames) {
                if (f.toObject()[S("request")].toString().startsWith(head))
                    found = frames;
            }
        }
        return !found.isEmpty();
    });
    return found;
}

TEST_F(SparseBits, ApiExchangesPairsEveryWireRequestWithItsReply)
{
    const QList<int> c9 = mbpoll(0, 10, 1);
    ASSERT_EQ(c9.size(), 1);
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv); // the HTTP client's event loop
    HostProcess tool;
    ASSERT_TRUE(tool.start(lineArguments(holes_) + QStringList{S("--http"), S("0"), S("--plain")}));
    const bool serving = tool.waitForError("web view: ");
    if (tool.err().contains("built without its web view"))
        GTEST_SKIP() << "this orvex-host has no web view";
    ASSERT_TRUE(serving) << tool.err().constData();
    const QRegularExpression line(S("web view: (\\S+)"));
    const QUrl url(line.match(QString::fromUtf8(tool.err())).captured(1));
    ASSERT_GT(url.port(), 0) << tool.err().constData();
    // The read that asked for the missing coil 8 alone, beside coil 9.
    const QJsonArray frames = FramesWith(url, S("01 01 00 08 00 01"));
    ASSERT_GT(frames.size(), 1) << tool.err().constData();
    // Each request with the reply the device gave it.
    QMap<QString, QString> replies;
    for (const QJsonValue &f : frames) {
        const QJsonObject pair = f.toObject();
        replies.insert(pair[S("request")].toString().left(17), pair[S("reply")].toString());
    }
    const QString dump = QString::fromUtf8(QJsonDocument(frames).toJson());
    EXPECT_TRUE(replies.value(S("01 01 00 08 00 01")).startsWith(S("01 81 02")))
        << dump.toStdString();
    EXPECT_TRUE(
        replies.value(S("01 01 00 09 00 01")).startsWith(QStringLiteral("01 01 01 0%1").arg(c9[0])))
        << dump.toStdString();
    tool.stop();
}

} // namespace
