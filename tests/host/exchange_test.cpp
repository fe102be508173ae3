// One exchange against the real driver on a scripted line: stale bytes are
// dropped before a request, the echo of a half-duplex adapter is read off,
// a broadcast waits the turnaround instead of a reply, an exception reply is
// taken at once; the silence before a request follows the kind of line, and
// an idle turn of the driver between writes costs no sleep.
#include "app/exchange_settings.h"
#include "driver_fixture.h"
#include "loop/exchange_loop.h"
#include "loop/line_settings.h"
#include "modbus/result_codes.h"
#include "scripted_line.h"

#include <array>

namespace {

constexpr qint64 Ms = MicrosecondsPerMs;

class Exchange : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        settings.timing.responseTimeoutUs = 1000 * Ms;
        settings.timing.interCharacterUs = 20 * Ms;
        settings.turnaroundUs = 100 * Ms;
        settings.baud = 9600;
    }
    QByteArray words(const Variable &v)
    {
        QByteArray bytes;
        api().GetRegisterData(nullptr, v.area, v.addressText, v.station, bytes, v.units());
        return bytes;
    }
    FakeClock clock;
    ScriptedLine line{clock};
    ExchangeSettings settings;
};

// Two words at word index 0 of station 1: request 01 04 75 95 00 02 7B EB.
const char TwoWords[] = R"([{"name": "pair", "area": 3, "address": "0", "type": "uint32"}])";
const char Request[] = "0104759500027BEB";
const char ReplyA[] = "01040412345678"
                      "80B0"; // words 0x1234, 0x5678
const char ReplyB[] = "01040401020304"
                      "5A8B"; // words 0x0102, 0x0304

TEST_F(Exchange, TheLateTailOfAFailedReplyIsDroppedNotTakenForTheNextReply)
{
    const QList<Variable> vars = declare(TwoWords);
    int request = 0;
    line.onSend = [&](const QByteArray &sent, qint64 at) {
        EXPECT_EQ(sent, Hex(Request));
        if (request++ == 0) {
            // The first reply stalls after three bytes for longer than the
            // inter-character time; its tail arrives while the master keeps
            // the silence before resending.
            line.arrive(at + 5 * Ms, Hex(ReplyA).left(3));
            line.arrive(at + 26 * Ms, Hex(ReplyA).mid(3));
        } else {
            line.arrive(at + 5 * Ms, Hex(ReplyB));
        }
    };
    ExchangeLoop loop(api(), line, clock, settings);
    ExchangeRecord first;
    ASSERT_TRUE(loop.step(&first));
    EXPECT_EQ(first.kind, ReplyKind::WrongLength);
    EXPECT_EQ(first.received, 3);
    EXPECT_EQ(first.resultCode, orvex::ResultRetry) << "retried";

    ExchangeRecord second;
    ASSERT_TRUE(loop.step(&second));
    EXPECT_TRUE(second.resent);
    EXPECT_EQ(second.staleBytes, 6);
    EXPECT_EQ(second.kind, ReplyKind::Good);
    EXPECT_EQ(second.resultCode, orvex::ResultGood);
    EXPECT_EQ(words(vars[0]).toHex(), QByteArray("02010403"))
        << "the values of the second reply, low byte first";
}

TEST_F(Exchange, TheEchoOfAHalfDuplexAdapterIsReadOffOnlyWhenAskedTo)
{
    struct Row {
        bool echoOption;
        bool lineEchoes;
        ReplyKind kind;
        bool mismatch;
    };
    const std::array<Row, 3> rows{{
        {true, true, ReplyKind::Good, false},
        // The echo read as the reply is no reply to a read (its byte count is
        // the request's address), so it and what follows it are dropped.
        {false, true, ReplyKind::Timeout, false},
        // The reply read off as the echo leaves only its last byte, which
        // does not name the station: dropped too.
        {true, false, ReplyKind::Timeout, true},
    }};
    for (const Row &r : rows) {
        line.onSend = [&](const QByteArray &sent, qint64 at) {
            if (r.lineEchoes)
                line.arrive(at, sent);
            line.arrive(at + 5 * Ms, Hex(ReplyA));
        };
        const QList<Variable> vars = declare(TwoWords);
        settings.echo = r.echoOption;
        ExchangeLoop loop(api(), line, clock, settings);
        ExchangeRecord rec;
        ASSERT_TRUE(loop.step(&rec));
        EXPECT_EQ(rec.kind, r.kind)
            << "echo option " << r.echoOption << ", line echoes " << r.lineEchoes;
        EXPECT_EQ(rec.echoMismatch, r.mismatch);
        clock.now += 2000 * Ms; // let anything left over arrive, to be dropped
        line.discardInput();
    }
}

TEST_F(Exchange, ABroadcastWaitsTheTurnaroundAndReadsNothing)
{
    info.defaultStation = 0;
    const QList<Variable> vars =
        declare(R"([{"name": "all", "area": 3, "address": "20", "access": "write"}])");
    const QByteArray value = QByteArray::fromHex("3412");
    ASSERT_GT(api().SetRegisterData(vars[0].name, orvex::WordArea, vars[0].addressText, 0, value, 1,
                                    0, 0),
              0);
    ExchangeLoop loop(api(), line, clock, settings);
    ExchangeRecord rec;
    ASSERT_TRUE(loop.step(&rec));
    EXPECT_EQ(line.sent.back(), Hex("00069CAF12349B1D")) << "write single register to station 0";
    EXPECT_EQ(rec.frame.station, 0);
    EXPECT_EQ(rec.frame.expectedLength, 0);
    EXPECT_EQ(rec.kind, ReplyKind::Broadcast);
    EXPECT_EQ(line.receiveCalls, 0);
    // 8 bytes of 11 bits at 9600 baud leave in 9167 us; then the turnaround.
    EXPECT_EQ(rec.doneUs - rec.sentUs, 9167 + 100 * Ms);
    EXPECT_EQ(rec.resultCode, orvex::ResultGood);
}

TEST_F(Exchange, AnExceptionReplyIsTakenAtOnceAndJudgedByTheDriverAsAFailure)
{
    declare(TwoWords);
    line.onSend = [&](const QByteArray &, qint64 at) {
        line.arrive(at + 5 * Ms, Hex("018402C2C1"));
    };
    ExchangeLoop loop(api(), line, clock, settings);
    ExchangeRecord rec;
    ASSERT_TRUE(loop.step(&rec));
    EXPECT_EQ(rec.kind, ReplyKind::Exception);
    EXPECT_EQ(rec.exceptionCode, 2);
    EXPECT_EQ(rec.doneUs - rec.sentUs, 5 * Ms) << "no wait for the rest of a 9-byte reply";
    EXPECT_EQ(rec.resultCode, orvex::ResultRetry)
        << "a 5-byte reply has the wrong length for the driver";
}

// Told the driver's settings record, the loop ends an exchange on the
// station's exception reply: the same request would only be refused again.
// A reply that is not the station's answer to this request is a failure the
// driver retries as before.
TEST_F(Exchange, AnExceptionReplyOfTheStationAskedEndsTheExchangeWithoutRetries)
{
    struct Row {
        const char *what;
        const char *reply;
        bool endsAtOnce;
    };
    const std::array<Row, 3> rows{{
        {"exception 2 to function 4 from station 1", "018402C2C1", true},
        {"an exception to another function", "018302C0F1", false},
        {"an exception from another station", "02840232C1", false},
    }};
    for (const Row &r : rows) {
        declare(TwoWords);
        int sent = 0;
        line.onSend = [&](const QByteArray &, qint64 at) {
            ++sent;
            line.arrive(at + 5 * Ms, Hex(r.reply));
        };
        ExchangeLoop loop(api(), line, clock, settings);
        loop.setRetryRecord(&info);
        ExchangeRecord rec;
        ASSERT_TRUE(loop.step(&rec)) << r.what;
        EXPECT_EQ(ClassifyResult(rec.resultCode).kind == ResultClass::GivenUp, r.endsAtOnce)
            << r.what << ": result " << rec.resultCode;
        EXPECT_EQ(sent, 1) << r.what;
        EXPECT_EQ(info.failureCount, r.endsAtOnce ? 0 : 1) << r.what;
        // Whatever the row, the next exchange starts with a clean count.
        while (ClassifyResult(rec.resultCode).kind == ResultClass::Retry && loop.step(&rec))
            clock.now += 10 * Ms;
        line.onSend = nullptr;
    }
}

TEST_F(Exchange, TheSilenceBeforeARequestFollowsTheKindOfLine)
{
    struct Row {
        QStringList arguments;
        qint64 silenceUs; // 38.5 / baud s by hand for the serial rows
    };
    const QString tcp = QStringLiteral("--tcp");
    const QString port = QStringLiteral("--port");
    const QString silence = QStringLiteral("--silence");
    const std::array<Row, 6> rows{{
        {{}, 0},                                      // the embedded PLC's pty
        {{tcp, QStringLiteral("plc:502")}, 0},        // a device server paces its serial side
        {{port, QStringLiteral("/dev/ttyS0")}, 4010}, // 9600 baud
        {{port, QStringLiteral("/dev/ttyS0"), QStringLiteral("--baud"), QStringLiteral("1200")},
         32083},
        {{port, QStringLiteral("/dev/ttyS0"), silence, QStringLiteral("0")}, 0},
        {{tcp, QStringLiteral("plc:502"), silence, QStringLiteral("-1")},
         4010}, // from --baud, asked for
    }};
    for (const Row &r : rows) {
        const std::string what = r.arguments.join(QLatin1Char(' ')).toStdString();
        Options options;
        QString error;
        ASSERT_TRUE(
            ParseOptions(QStringList{QStringLiteral("orvex-host")} + r.arguments, &options, &error))
            << what << ": " << qPrintable(error);
        declare(TwoWords);
        line.onSend = [&](const QByteArray &, qint64 at) { line.arrive(at + 2 * Ms, Hex(ReplyA)); };
        const qint64 sleptBefore = clock.sleptUs;
        ExchangeLoop loop(api(), line, clock, ExchangeSettingsOf(LineSettingsFor(options)));
        ExchangeRecord first;
        ExchangeRecord second;
        ASSERT_TRUE(loop.step(&first)) << what;
        ASSERT_TRUE(loop.step(&second)) << what;
        EXPECT_EQ(first.sentUs, first.doneUs - 2 * Ms)
            << what << ": the first request finds the line quiet";
        EXPECT_EQ(second.sentUs - first.doneUs, r.silenceUs) << what;
        EXPECT_EQ(clock.sleptUs - sleptBefore, r.silenceUs) << what;
        EXPECT_EQ(second.kind, ReplyKind::Good) << what;
    }
}

TEST_F(Exchange, AnIdleTurnBetweenWritesIsAskedAgainAtOnceAndOnlyIdlenessSleeps)
{
    api().ReCreatReadVarList({}); // nothing to read: only writes are queued
    constexpr int Writes = 12;
    for (int i = 0; i < Writes; ++i) {
        const char value[] = {char(i), 0}; // low byte first
        ASSERT_GT(api().SetRegisterData(QStringLiteral("w%1").arg(i), 3, QString::number(2 * i), 1,
                                        QByteArray(value, 2), 1, 0, 0),
                  0);
    }
    // A station acknowledges a single-register write with the request itself.
    line.onSend = [&](const QByteArray &sent, qint64 at) { line.arrive(at + 1 * Ms, sent); };
    settings.silenceUs = 0;
    settings.idleSleepUs = 1 * Ms;
    ExchangeLoop loop(api(), line, clock, settings);
    int written = 0;
    int idleTurns = 0;
    for (int turn = 0; written < Writes && turn < 4 * Writes; ++turn) {
        ExchangeRecord rec;
        if (!loop.turn(&rec)) {
            ++idleTurns;
            continue;
        }
        ++written;
        EXPECT_EQ(rec.resultCode, orvex::ResultGood) << "write " << written;
    }
    ASSERT_EQ(written, Writes);
    ASSERT_GT(idleTurns, 0)
        << "the driver makes idle turns between writes; without one this shows nothing";
    EXPECT_EQ(clock.sleptUs, 0) << idleTurns << " idle turn(s) slept";

    // With nothing left the loop must not spin: the second idle turn in a
    // row and every one after it sleep.
    const std::array<qint64, 3> sleptAfter{{0, 1 * Ms, 2 * Ms}};
    for (const qint64 expected : sleptAfter) {
        ExchangeRecord rec;
        EXPECT_FALSE(loop.turn(&rec));
        EXPECT_EQ(clock.sleptUs, expected);
    }
}

} // namespace
