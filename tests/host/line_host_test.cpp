// The line kit against the simulated PLC on a pseudo-terminal: values read,
// writes reaching the PLC (one cut into several items is done only when all
// of them were answered), one-shot reads reported with their value, a silent
// station's requests given up, refusals, and the stop at a scan limit with
// one snapshot per scan and a final one.
#include <orvex/line.h>

#include "sim/rtu_server.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using orvex::LineHost;

class LineKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "the simulated PLC did not start";
        driver.library = QStringLiteral(ORVEX_LIBRARY_PATH);
        line = orvex::LineSettings::descriptorLine(server.hostFd());
        line.timeoutMs = 100;
        QObject::connect(&host, &LineHost::snapshotReady,
                         [this](const orvex::Snapshot &s) { snapshots.append(s); });
        QObject::connect(&host, &LineHost::requestFinished,
                         [this](const orvex::RequestOutcome &o) { outcomes.append(o); });
        QObject::connect(&host, &LineHost::stopped,
                         [this](LineHost::StopReason r, const QString &) {
                             stopReason = r;
                             stopped = true;
                         });
    }
    void start(const QList<orvex::VariableSpec> &vars)
    {
        QString error;
        ASSERT_TRUE(host.loadDriver(driver, &error)) << qPrintable(error);
        ASSERT_TRUE(host.declareVariables(vars, &error)) << qPrintable(error);
        ASSERT_TRUE(host.openLine(line, &error)) << qPrintable(error);
        ASSERT_TRUE(host.start(&error)) << qPrintable(error);
    }
    // Runs the event loop until the loop has stopped, or fails after 10 s.
    void waitForStop()
    {
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (stopped)
                wait.quit();
        });
        poll.start(5);
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        wait.exec();
        ASSERT_TRUE(stopped) << "the loop did not stop";
    }
    // Runs the event loop until done() holds, at most 10 s.
    void waitUntil(const std::function<bool()> &done)
    {
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done())
                wait.quit();
        });
        poll.start(5);
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    const orvex::VariableSnapshot &lastValue(int i) const { return snapshots.last().variables[i]; }

    int argc = 1;
    char name[16] = "line_host_test";
    char *argv[1] = {name};
    QCoreApplication app{argc, argv};
    orvexsim::RtuServer server{{1}};
    orvex::DriverSettings driver;
    orvex::LineSettings line;
    LineHost host;
    QList<orvex::Snapshot> snapshots;
    QList<orvex::RequestOutcome> outcomes;
    bool stopped = false;
    LineHost::StopReason stopReason = LineHost::StopReason::Asked;
};

TEST_F(LineKit, ReadsValuesWritesAndReadsBackOnce)
{
    server.memory(1).setWord(0, 0x1234);
    host.setStopWhenRequestsDone(true);
    start({{QStringLiteral("counter"), orvex::WordArea, QStringLiteral("0")},
           {QStringLiteral("setpoint"), orvex::WordArea, QStringLiteral("20"), 1, -1,
            QStringLiteral("int16")}});
    const quint64 write = host.write(QStringLiteral("setpoint"), QStringLiteral("-40"));
    const quint64 read = host.readOnce(QStringLiteral("setpoint"));
    EXPECT_NE(write, 0u);
    EXPECT_NE(read, write);
    waitForStop();
    EXPECT_EQ(stopReason, LineHost::StopReason::RequestsDone);
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[0].id, write);
    EXPECT_TRUE(outcomes[0].ok()) << qPrintable(outcomes[0].text);
    EXPECT_EQ(outcomes[1].id, read);
    EXPECT_EQ(outcomes[1].valueText, QStringLiteral("-40"))
        << "the one-shot read follows the write it was queued after";
    EXPECT_EQ(server.memory(1).word(10), quint16(0xFFD8)) << "the write reached the PLC";
    ASSERT_FALSE(snapshots.isEmpty());
    EXPECT_EQ(snapshots.last().trigger, orvex::Snapshot::Trigger::Final);
}

// The point model through the kit's own declarations: an engineering value
// written and read back, its unit in the snapshot, a read-only variable
// refused, and the fields given back by variables().
TEST_F(LineKit, DeclaredVariablesCarryThePointModel)
{
    server.memory(1).setWord(1, 0x4148); // word index 1: the high half of 12.5f
    orvex::VariableSpec pressure(QStringLiteral("pressure"), orvex::WordArea, QStringLiteral("20"),
                                 1, -1, QStringLiteral("int16"));
    pressure.scale = 0.5;
    pressure.unit = QStringLiteral("bar");
    pressure.decimals = 1;
    pressure.deadband = QStringLiteral("5%");
    orvex::VariableSpec level(QStringLiteral("level"), orvex::WordArea, QStringLiteral("2"), 1, -1,
                              QStringLiteral("float32"));
    level.byteOrder = QStringLiteral("ABCD");
    level.access = QStringLiteral("read");
    start({pressure, level});
    QString why;
    EXPECT_EQ(host.write(QStringLiteral("level"), QStringLiteral("1"), &why), 0u);
    EXPECT_TRUE(why.contains(QLatin1String("read-only"))) << qPrintable(why);
    EXPECT_TRUE(host.readOnly(QStringLiteral("level")));
    EXPECT_EQ(host.write(QStringLiteral("pressure"), QStringLiteral("20000"), &why), 0u);
    EXPECT_TRUE(why.contains(QLatin1String("raw value 40000 is outside int16's range")))
        << qPrintable(why);
    EXPECT_NE(host.write(QStringLiteral("pressure"), QStringLiteral("12.5")), 0u);
    EXPECT_NE(host.readOnce(QStringLiteral("pressure")), 0u);
    // The run ends once the requests have ended and a snapshot shows the
    // float read cyclically, whichever comes last.
    QEventLoop wait;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (outcomes.size() == 2 && !snapshots.isEmpty() && snapshots.last().variables[1].everRead)
            wait.quit();
    });
    poll.start(5);
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    wait.exec();
    host.stop();
    waitForStop();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[1].valueText, QStringLiteral("12.5"));
    EXPECT_EQ(server.memory(1).word(10), quint16(25)) << "12.5 bar is raw 25 at half a bar";
    ASSERT_FALSE(snapshots.isEmpty());
    EXPECT_EQ(snapshots.last().variables[0].unit, QStringLiteral("bar"));
    EXPECT_EQ(snapshots.last().variables[1].valueText, QStringLiteral("12.5"));
    const QList<orvex::VariableSpec> back = host.variables();
    EXPECT_EQ(back[0].unit, QStringLiteral("bar"));
    EXPECT_DOUBLE_EQ(back[0].scale, 0.5);
    EXPECT_EQ(back[0].deadband, QStringLiteral("5%"));
    EXPECT_EQ(back[1].byteOrder, QStringLiteral("ABCD"));
    EXPECT_EQ(back[1].access, QStringLiteral("read"));
}

TEST_F(LineKit, APointFieldTheParserRefusesIsRefusedByTheKit)
{
    QString error;
    ASSERT_TRUE(host.loadDriver(driver, &error)) << qPrintable(error);
    orvex::VariableSpec bad(QStringLiteral("bad"), orvex::WordArea, QStringLiteral("0"));
    bad.scale = 0;
    EXPECT_FALSE(host.declareVariables({bad}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("field \"scale\": must not be 0")))
        << qPrintable(error);
}

TEST_F(LineKit, SnapshotsCarryValuesQualityAndStationHealthAndStopAtTheScanLimit)
{
    server.memory(1).setWord(0, 0x1234);
    host.setScanLimit(3);
    host.setExchangeEvents(true);
    QList<orvex::ExchangeEvent> events;
    QObject::connect(&host, &LineHost::exchanged,
                     [&events](const orvex::ExchangeEvent &e) { events.append(e); });
    start({{QStringLiteral("counter"), orvex::WordArea, QStringLiteral("0")},
           {QStringLiteral("lamp"), orvex::CoilArea, QStringLiteral("0.0"), 2}});
    waitForStop();
    EXPECT_EQ(stopReason, LineHost::StopReason::ScanLimit);
    int scanEnds = 0;
    for (const orvex::Snapshot &s : snapshots)
        scanEnds += s.trigger == orvex::Snapshot::Trigger::ScanEnd ? 1 : 0;
    EXPECT_EQ(scanEnds, 3) << "one snapshot per scan at interval 0";
    const orvex::Snapshot &last = snapshots.last();
    EXPECT_EQ(last.scans, 3);
    EXPECT_EQ(lastValue(0).valueText, QStringLiteral("4660"));
    EXPECT_EQ(lastValue(0).quality, orvex::Quality::Good);
    EXPECT_EQ(lastValue(1).valueText, QStringLiteral("0,0"));
    EXPECT_GT(lastValue(0).lastGoodWallMs, 0);
    ASSERT_EQ(last.stations.size(), 1);
    EXPECT_EQ(last.stations[0].state, orvex::StationState::Online);
    EXPECT_EQ(last.stations[0].exchanges, 6u)
        << "two blocks a scan, three scans, no extra exchange";
    ASSERT_EQ(events.size(), 6);
    for (const orvex::ExchangeEvent &e : events) {
        EXPECT_EQ(e.outcome, orvex::ExchangeOutcome::Good) << qPrintable(e.outcomeText);
        EXPECT_EQ(e.reply.size(), e.expectedLength);
        EXPECT_EQ(e.request.at(0), 1) << "station 1";
        EXPECT_GE(e.doneUs, e.sentUs);
    }
    // The coil block: station 1, function 1, address 0 + 1, a quantity of 8
    // coils (a bit read covers whole bytes).
    EXPECT_EQ(events[0].request.left(6).toHex(), QByteArray("010100010008"));
}

// A host that has seen what it needed turns the events off while the loop
// runs: the loop stops building them, so only those already on their way
// arrive, however many exchanges follow. What is on its way is bounded by
// the hand-over, not by how soon the host's thread gets to run: the scans
// are many times that bound, so a slow host thread cannot make the events
// look as if they kept coming.
TEST_F(LineKit, ExchangeEventsTurnedOffWhileRunningStopComing)
{
    constexpr int Scans = 400; // one block a scan
    host.setScanLimit(Scans);
    host.setExchangeEvents(true);
    int events = 0;
    host.onExchange([this, &events](const orvex::ExchangeEvent &) {
        if (++events == 1)
            host.setExchangeEvents(false);
    });
    start({{QStringLiteral("counter"), orvex::WordArea, QStringLiteral("0")}});
    waitForStop();
    ASSERT_FALSE(snapshots.isEmpty());
    ASSERT_EQ(snapshots.last().stations.size(), 1);
    const quint64 exchanges = snapshots.last().stations[0].exchanges;
    EXPECT_EQ(exchanges, quint64(Scans))
        << "stop " << int(stopReason) << ", scans " << snapshots.last().scans << ", trigger "
        << int(snapshots.last().trigger) << ", snapshots " << snapshots.size();
    EXPECT_GE(events, 1);
    EXPECT_LT(quint64(events), exchanges / 2) << "events kept coming after they were turned off";
}

// With the wire planner the kit declares the blocks itself: every area's
// values land where the variables are read, one request per planned block.
TEST_F(LineKit, TheWirePlannersBlocksBringEveryAreasValues)
{
    server.memory(1).setWord(3, 0x0102);
    server.memory(1).setWord(60, 0x0A0B);
    server.memory(1).setBit(orvex::InputBitArea, 17, true);
    server.memory(1).setBit(orvex::CoilArea, 2, true);
    server.memory(1).setBit(orvex::AuxBitArea, 9, true);
    host.setPlanner({orvex::PlannerSettings::Kind::Wire, 0});
    host.setScanLimit(3);
    host.setExchangeEvents(true);
    QList<orvex::ExchangeEvent> events;
    QObject::connect(&host, &LineHost::exchanged,
                     [&events](const orvex::ExchangeEvent &e) { events.append(e); });
    start({{QStringLiteral("low"), orvex::WordArea, QStringLiteral("6")},
           {QStringLiteral("high"), orvex::WordArea, QStringLiteral("120")},
           {QStringLiteral("input"), orvex::InputBitArea, QStringLiteral("2.0"), 2},
           {QStringLiteral("coil"), orvex::CoilArea, QStringLiteral("0.2")},
           {QStringLiteral("aux"), orvex::AuxBitArea, QStringLiteral("1.1")}});
    waitForStop();
    ASSERT_FALSE(snapshots.isEmpty());
    const QStringList expected = {QStringLiteral("258"), QStringLiteral("2571"),
                                  QStringLiteral("0,1"), QStringLiteral("1"), QStringLiteral("1")};
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lastValue(i).valueText, expected[i]) << qPrintable(lastValue(i).name);
        EXPECT_EQ(lastValue(i).quality, orvex::Quality::Good) << qPrintable(lastValue(i).status);
    }
    EXPECT_TRUE(snapshots.last().notices.isEmpty());
    // Words 3 and 60 apart (57 words between cost more than a request at
    // 9600 baud without turnaround) and one byte of each bit area.
    EXPECT_EQ(events.size(), 3 * 5);
    for (const orvex::ExchangeEvent &e : events)
        EXPECT_EQ(e.outcome, orvex::ExchangeOutcome::Good) << qPrintable(e.outcomeText);
}

TEST_F(LineKit, AWriteCutIntoSeveralItemsIsDoneWhenAllOfThemWereAnswered)
{
    driver.maxBlock = 4; // ten words go out as 4 + 4 + 2
    host.setStopWhenRequestsDone(true);
    start({{QStringLiteral("table"), orvex::WordArea, QStringLiteral("40"), 10}});
    host.write(QStringLiteral("table"), QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
    waitForStop();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].ok());
    EXPECT_EQ(outcomes[0].text, QStringLiteral("written (3 exchanges)"));
    const std::vector<quint16> words = server.memory(1).words(20, 10);
    EXPECT_EQ(words, (std::vector<quint16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Writes to one variable in a burst: each ends with one outcome, in the
// order given; one still waiting when a later one comes is superseded and
// says so; the last value is the PLC's. Writes to other variables meanwhile
// are untouched.
TEST_F(LineKit, EveryWriteOfABurstToOneVariableGetsOneOutcomeInOrder)
{
    host.setStopWhenRequestsDone(true);
    start({{QStringLiteral("setpoint"), orvex::WordArea, QStringLiteral("20")},
           {QStringLiteral("table"), orvex::WordArea, QStringLiteral("40"), 3}});
    QList<quint64> ids;
    for (int i = 1; i <= 6; ++i)
        ids.append(host.write(QStringLiteral("setpoint"), QString::number(100 + i)));
    const quint64 other = host.write(QStringLiteral("table"), QStringLiteral("7,8,9"));
    waitForStop();
    EXPECT_EQ(stopReason, LineHost::StopReason::RequestsDone) << "a write never ended";
    QList<quint64> seen;
    for (const orvex::RequestOutcome &o : outcomes) {
        if (o.id == other) {
            EXPECT_TRUE(o.ok()) << qPrintable(o.text);
            continue;
        }
        seen.append(o.id);
        EXPECT_TRUE(o.ok() || o.status == orvex::RequestStatus::Superseded) << qPrintable(o.text);
        if (o.status == orvex::RequestStatus::Superseded) {
            EXPECT_TRUE(o.text.startsWith(QLatin1String("superseded by a later write")))
                << qPrintable(o.text);
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, ids) << "each write has exactly one outcome";
    ASSERT_FALSE(outcomes.isEmpty());
    EXPECT_TRUE(outcomes.first().id == ids.first() && outcomes.first().ok());
    const auto last =
        std::find_if(outcomes.begin(), outcomes.end(),
                     [&](const orvex::RequestOutcome &o) { return o.id == ids.last(); });
    ASSERT_NE(last, outcomes.end());
    EXPECT_TRUE(last->ok()) << qPrintable(last->text);
    EXPECT_EQ(server.memory(1).word(10), quint16(106));
    EXPECT_EQ(server.memory(1).words(20, 3), (std::vector<quint16>{7, 8, 9}));
}

// The driver's write queue has a bound; a write that would not fit is
// refused with it rather than dropped without a word.
TEST_F(LineKit, AWriteBeyondTheDriversQueueIsRefusedWithTheBound)
{
    host.setStopWhenRequestsDone(true);
    // One driver item per bit: 600 + 600 do not fit together.
    start({{QStringLiteral("low"), orvex::CoilArea, QStringLiteral("0.0"), 600},
           {QStringLiteral("high"), orvex::CoilArea, QStringLiteral("100.0"), 600}});
    QStringList bits;
    for (int i = 0; i < 600; ++i)
        bits.append(QString::number(i % 2));
    const quint64 low = host.write(QStringLiteral("low"), bits.join(QLatin1Char(',')));
    const quint64 high = host.write(QStringLiteral("high"), bits.join(QLatin1Char(',')));
    waitForStop();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[0].id, high);
    EXPECT_EQ(outcomes[0].status, orvex::RequestStatus::Refused);
    EXPECT_TRUE(outcomes[0].text.contains(QLatin1String("holds at most 1024 items")))
        << qPrintable(outcomes[0].text);
    EXPECT_EQ(outcomes[1].id, low);
    EXPECT_TRUE(outcomes[1].ok()) << qPrintable(outcomes[1].text);
}

TEST_F(LineKit, ASilentStationsRequestsAreGivenUpAndItsValuesMarkedBad)
{
    server.setSilent(1, true);
    driver.retries = 0;
    line.timeoutMs = 20;
    host.setScanLimit(2);
    start({{QStringLiteral("counter"), orvex::WordArea, QStringLiteral("0")}});
    host.write(QStringLiteral("counter"), QStringLiteral("5"));
    waitForStop();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].status, orvex::RequestStatus::GivenUp) << qPrintable(outcomes[0].text);
    EXPECT_EQ(lastValue(0).quality, orvex::Quality::Bad);
    EXPECT_EQ(lastValue(0).valueText, QStringLiteral("-"));
    EXPECT_EQ(snapshots.last().stations[0].state, orvex::StationState::Offline);
    EXPECT_GT(snapshots.last().stations[0].timeouts, 0u);
}

// Station 2 is not served: it goes off scan, and a write made for it then is
// given up by the driver on frames the gate answers, none of them on the wire.
TEST_F(LineKit, AWriteToAStationOffScanIsGivenUpWithoutTheWire)
{
    driver.retries = 0;
    line.timeoutMs = 20;
    QList<orvex::ExchangeEvent> events;
    host.setExchangeEvents(true);
    QObject::connect(&host, &LineHost::exchanged,
                     [&](const orvex::ExchangeEvent &e) { events.append(e); });
    start({{QStringLiteral("counter"), orvex::WordArea, QStringLiteral("0")},
           {QStringLiteral("remote"), orvex::WordArea, QStringLiteral("0"), 1, 2}});
    const auto offline = [this] {
        if (snapshots.isEmpty())
            return false;
        for (const orvex::StationHealth &h : snapshots.last().stations) {
            if (h.station == 2 && h.state == orvex::StationState::Offline)
                return true;
        }
        return false;
    };
    waitUntil(offline);
    ASSERT_TRUE(offline());
    const orvex::StationHealth &held = snapshots.last().stations.last();
    EXPECT_GT(held.nextProbeWallMs, held.offlineSinceWallMs);
    EXPECT_FALSE(held.reason.isEmpty());
    host.write(QStringLiteral("remote"), QStringLiteral("7"));
    waitUntil([this] { return !outcomes.isEmpty(); });
    host.stop();
    waitForStop();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].status, orvex::RequestStatus::GivenUp) << qPrintable(outcomes[0].text);
    EXPECT_TRUE(outcomes[0].text.contains(QLatin1String("station 2 off scan")))
        << qPrintable(outcomes[0].text);
    // Given up before the driver had it: no frame of it at all, skipped or not.
    constexpr char WriteSingleRegister = 0x06;
    for (const orvex::ExchangeEvent &e : events) {
        EXPECT_FALSE(e.station == 2 && e.request.size() > 1 && e.request[1] == WriteSingleRegister)
            << "a write to an off-scan station reached the driver";
    }
    const orvex::VariableSnapshot &counter = lastValue(0);
    EXPECT_EQ(counter.quality, orvex::Quality::Good) << "station 1 is polled throughout";
    EXPECT_EQ(lastValue(1).quality, orvex::Quality::Bad);
}

TEST_F(LineKit, RequestsThatCannotBeMadeAreRefusedAtOnce)
{
    start({{QStringLiteral("counter"), orvex::WordArea, QStringLiteral("0")},
           {QStringLiteral("toggles"), orvex::InputBitArea, QStringLiteral("0.0"), 8}});
    struct Row {
        const char *name;
        const char *value;
        const char *reason;
    };
    const Row rows[] = {
        {"nope", "1", "no variable named \"nope\""},
        {"toggles", "1,0,0,0,0,0,0,0", "lies in area 0 (inputs)"},
        {"counter", "1,2", "holds 1 value(s), 2 given"},
        {"counter", "70000", "\"70000\" is not a uint16 value"},
    };
    for (const Row &r : rows) {
        QString why;
        EXPECT_EQ(host.write(QString::fromLatin1(r.name), QString::fromLatin1(r.value), &why), 0u)
            << r.name << "=" << r.value;
        EXPECT_FALSE(why.isEmpty());
        EXPECT_TRUE(why.contains(QLatin1String(r.reason))) << qPrintable(why);
    }
    QString why;
    EXPECT_EQ(host.readOnce(QStringLiteral("nope"), &why), 0u);
    EXPECT_FALSE(
        host.declareVariables({{QStringLiteral("x"), orvex::WordArea, QStringLiteral("0")}}, &why))
        << "the variables are fixed while the loop runs";
    host.stop();
    waitForStop();
    EXPECT_EQ(stopReason, LineHost::StopReason::Asked);
    EXPECT_TRUE(outcomes.isEmpty()) << "a refusal has no outcome of its own";
}

} // namespace

namespace {

// A LineHost going away while its loop runs, with snapshots piled up that no
// event loop took, stops the loop and returns.
// A refusal of the host's settings says what is wrong in the kit's words and
// names what to change apart, as a remedy a host puts in its own terms.
TEST_F(LineKit, RefusedSettingsComeWithTheRemedyApartFromTheText)
{
    using Kind = orvex::Remedy::Kind;
    const struct {
        const char *variables;
        bool sumFraming;
        Kind kind;
        qint64 limit;
    } cases[] = {
        // Function 16 writes at most 123 registers.
        {R"([{"name": "long", "table": "holding", "register": 0, "count": 125}])", false,
         Kind::SmallerBlock, 123},
        // The driver's merge would cross the end of the holding window.
        {R"([{"name": "a", "table": "holding", "register": 32767},
             {"name": "b", "table": "input", "register": 0}])",
         false, Kind::SmallerBlock, 0},
        {R"([{"name": "a", "table": "holding", "register": 0}])", true, Kind::CrcFraming, 0},
        // A refusal with nothing to change in the settings.
        {R"([{"name": "a", "table": "coils", "register": 0}])", false, Kind::None, 0},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variables);
        LineHost kit;
        orvex::DriverSettings settings = driver;
        settings.map = QStringLiteral("generic");
        settings.sumFraming = c.sumFraming;
        QString error;
        ASSERT_TRUE(kit.loadDriver(settings, &error)) << qPrintable(error);
        QFile file(dir.filePath(QStringLiteral("vars.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.variables);
        file.close();
        EXPECT_FALSE(kit.loadVariablesFile(file.fileName(), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QLatin1String("--"))) << qPrintable(error);
        EXPECT_EQ(kit.remedy().kind, c.kind) << qPrintable(error);
        EXPECT_EQ(kit.remedy().limit, c.limit);
    }
}

TEST_F(LineKit, GoingAwayWhileRunningWithNothingTakenStopsTheLoop)
{
    auto running = std::make_unique<LineHost>();
    QString error;
    ASSERT_TRUE(running->loadDriver(driver, &error)) << qPrintable(error);
    ASSERT_TRUE(running->declareVariables(
        {{QStringLiteral("counter"), orvex::WordArea, QStringLiteral("0")}}, &error));
    ASSERT_TRUE(running->openLine(line, &error));
    ASSERT_TRUE(running->start(&error)) << qPrintable(error);
    // No event loop runs: the loop fills what may be in flight and waits.
    for (int i = 0; i < 100 && running->isRunning(); ++i)
        QThread::msleep(5);
    EXPECT_TRUE(running->isRunning());
    running.reset(); // returns only when the loop thread has ended
}

// A list replaced while the loop runs is taken at a scan boundary: the
// snapshots before it show the old list, those after the new one with the
// added and re-addressed variables read in the first scan, the scan count
// going on; a list that fails its checks changes nothing.
TEST_F(LineKit, VariablesReplacedWhileRunningAreTakenAtAScanBoundary)
{
    server.memory(1).setWord(0, 0x1111);
    server.memory(1).setWord(1, 0x2222);
    QString replaced;
    QObject::connect(&host, &LineHost::variablesReplaced,
                     [&](const QString &message) { replaced = message; });
    // The wire planner, as the tool runs: it declares how many blocks a
    // list has, so every scan of the new list ends on its own.
    orvex::PlannerSettings wire;
    wire.kind = orvex::PlannerSettings::Kind::Wire;
    host.setPlanner(wire);
    start({{QStringLiteral("a"), orvex::WordArea, QStringLiteral("0")},
           {QStringLiteral("b"), orvex::WordArea, QStringLiteral("2")}});
    waitUntil([&] { return !snapshots.isEmpty() && lastValue(0).everRead; });
    const QByteArray area = QByteArray::number(orvex::WordArea);
    QString error;
    EXPECT_FALSE(
        host.replaceVariablesDocument(R"([{"name": "a", "area": )" + area + R"(, "address": "x"}])",
                                      QStringLiteral("bad"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("bad: "))) << qPrintable(error);
    EXPECT_FALSE(host.replaceLine(orvex::LineSettings::descriptorLine(0), &error));
    ASSERT_TRUE(host.replaceVariablesDocument(R"([{"name": "a", "area": )" + area +
                                                  R"(, "address": "2"},
                                                 {"name": "c", "area": )" +
                                                  area + R"(, "address": "0"}])",
                                              QStringLiteral("new list"), &error))
        << qPrintable(error);
    waitUntil([&] {
        return !replaced.isEmpty() && snapshots.last().variables.size() == 2 &&
               snapshots.last().variables[1].name == QStringLiteral("c");
    });
    host.stop();
    waitForStop();
    EXPECT_TRUE(replaced.startsWith(QStringLiteral("new list: 2 variables")))
        << qPrintable(replaced);
    int firstNew = -1;
    for (int i = 0; i < snapshots.size(); ++i) {
        if (i > 0 && snapshots[i].trigger == orvex::Snapshot::Trigger::ScanEnd) {
            EXPECT_EQ(snapshots[i].scans, snapshots[i - 1].scans + 1) << "no scan lost";
        }
        if (firstNew < 0 && snapshots[i].variables.last().name == QStringLiteral("c"))
            firstNew = i;
    }
    ASSERT_GT(firstNew, 0);
    EXPECT_EQ(snapshots[firstNew - 1].variables.last().name, QStringLiteral("b"));
    const orvex::Snapshot &first = snapshots[firstNew];
    ASSERT_EQ(first.variables.size(), 2);
    EXPECT_EQ(first.variables[0].quality, orvex::Quality::Good);
    EXPECT_EQ(first.variables[0].values.value(0), double(0x2222)) << "re-addressed, read anew";
    EXPECT_EQ(first.variables[1].quality, orvex::Quality::Good) << "added, read in that scan";
    EXPECT_EQ(first.variables[1].values.value(0), double(0x1111));
    QString refusal;
    EXPECT_EQ(host.write(QStringLiteral("b"), QStringLiteral("1"), &refusal), 0u)
        << "a request for a variable that went is refused";
}

} // namespace
