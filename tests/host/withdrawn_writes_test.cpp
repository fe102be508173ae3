// The writes the host withdraws when the line is lost, against the real
// driver and the simulated PLC: each ends once, in the order asked (a
// superseded one as superseded); the driver still hands their frames out,
// and the loop ends every one of them, a write of several items included,
// without the wire and without the driver giving anything up; a write asked
// meanwhile for a withdrawn place waits for it and then reaches the PLC.
#include "driver_fixture.h"

#include "line/clock.h"
#include "loop/host_requests.h"
#include "loop/reopening_transport.h"
#include "modbus/result_codes.h"
#include "sim/rtu_server.h"

#include <QtCore/QElapsedTimer>

namespace {

const char Variables[] = R"([
    {"name": "counter", "area": 3, "address": "0"},
    {"name": "setpoint", "area": 3, "address": "20"},
    {"name": "flags", "area": 1, "address": "1.0", "count": 4, "access": "write"},
    {"name": "other", "area": 3, "address": "30"}
])";

class Withdrawal : public DriverFixture {
protected:
    void begin(const char *variables, qint32 framing = orvex::CrcFraming)
    {
        info.framing = framing;
        ASSERT_TRUE(server.start());
        orvex::LineSettings line = orvex::LineSettings::descriptorLine(server.hostFd());
        line.timeoutMs = 200;
        TransportLayers layers;
        layers.framing = info.framing;
        transport = std::make_unique<ReopeningTransport>(line, clock, layers);
        QString error;
        ASSERT_TRUE(transport->open(&error)) << qPrintable(error);
        loop = std::make_unique<ExchangeLoop>(api(), *transport, clock);
        newRun();
        vars = declare(variables);
    }
    // A run of the loop on the same driver: its own requests, the withdrawn
    // writes kept where the driver's holder keeps them.
    void newRun()
    {
        requests = std::make_unique<HostRequests>();
        requests->keepWithdrawnIn(&kept);
        loop->setWithdrawal(&requests->withdrawal());
    }
    quint64 write(const char *name, const char *value)
    {
        HostRequest r;
        QString why;
        EXPECT_TRUE(
            PrepareWrite(QString::fromLatin1(name), QString::fromLatin1(value), vars, &r, &why))
            << qPrintable(why);
        r.id = ++lastId;
        requests->submit(r, api(), info, vars);
        return r.id;
    }
    // Turns the loop until done() holds (at most 5 s), keeping every record.
    bool turnUntil(const std::function<bool()> &done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) {
            ExchangeRecord r;
            if (!loop->turn(&r))
                continue;
            requests->record(r, api(), vars, false);
            if (r.kind == ReplyKind::Withdrawn)
                requests->withdrawnEnded(api(), vars);
            kinds.append(r.kind);
            results.append(ClassifyResult(r.resultCode).kind);
            for (const orvex::RequestOutcome &o : requests->takeFinished())
                outcomes.append(o);
        }
        return done();
    }
    int withdrawnFrames() const { return int(kinds.count(ReplyKind::Withdrawn)); }

    orvexsim::RtuServer server{{1}};
    SteadyClock clock;
    std::unique_ptr<ReopeningTransport> transport;
    std::unique_ptr<ExchangeLoop> loop;
    ::WithdrawnWrites kept;
    std::unique_ptr<HostRequests> requests;
    QList<Variable> vars;
    quint64 lastId = 0;
    QList<ReplyKind> kinds;
    QList<ResultClass> results;
    QList<orvex::RequestOutcome> outcomes;
};

TEST_F(Withdrawal, EachEndsOnceInOrderAndNoneReachesThePlc)
{
    begin(Variables);
    server.memory(1).setWord(10, 7);
    const quint64 first = write("setpoint", "11");
    write("flags", "1,0,1,1"); // one item per coil: four frames
    const quint64 superseded = write("setpoint", "22");
    write("setpoint", "33");
    write("other", "44");
    requests->withdrawWrites(QStringLiteral("given up: line down"), api(), vars);
    const quint64 after = write("setpoint", "55"); // its place is held by a withdrawn write

    QList<orvex::RequestOutcome> told = requests->takeFinished();
    ASSERT_EQ(told.size(), 5);
    for (int i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].id, first + quint64(i)) << "outcomes in the order asked";
        const orvex::RequestStatus status = told[i].id == superseded
                                                ? orvex::RequestStatus::Superseded
                                                : orvex::RequestStatus::GivenUp;
        EXPECT_EQ(told[i].status, status) << qPrintable(told[i].text);
    }
    EXPECT_EQ(told[0].text, QStringLiteral("given up: line down"));

    ASSERT_TRUE(turnUntil([&] { return !outcomes.isEmpty(); })) << "the later write never ended";
    ASSERT_EQ(outcomes.size(), 1) << "a withdrawn write was told twice";
    EXPECT_EQ(outcomes[0].id, after);
    EXPECT_TRUE(outcomes[0].ok()) << qPrintable(outcomes[0].text);
    EXPECT_EQ(withdrawnFrames(), 1 + 4 + 1) << "every frame of the withdrawn writes, and no other";
    EXPECT_FALSE(results.contains(ResultClass::GivenUp)) << "the driver gave an exchange up";
    EXPECT_TRUE(requests->empty());
    EXPECT_EQ(server.memory(1).word(10), 55) << "only the write asked after reaches the PLC";
    EXPECT_EQ(server.memory(1).word(15), 0) << "a withdrawn write reached the PLC";
    for (int coil = 8; coil < 12; ++coil)
        EXPECT_FALSE(server.memory(1).bit(orvex::CoilArea, coil)) << "coil " << coil;
}

// The driver outlives a run (a line host stopped while its line is down and
// started again): the writes withdrawn in one run are not sent in the next.
TEST_F(Withdrawal, AWriteWithdrawnInOneRunIsNotSentInTheNext)
{
    begin(Variables);
    server.memory(1).setWord(10, 7);
    write("setpoint", "11");
    requests->withdrawWrites(QStringLiteral("given up: line down"), api(), vars);
    ASSERT_EQ(requests->takeFinished().size(), 1);
    newRun();
    const quint64 next = write("setpoint", "55");
    ASSERT_TRUE(turnUntil([&] { return !outcomes.isEmpty(); })) << "the next write never ended";
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].id, next);
    EXPECT_TRUE(outcomes[0].ok()) << qPrintable(outcomes[0].text);
    EXPECT_EQ(withdrawnFrames(), 1);
    EXPECT_EQ(server.memory(1).word(10), 55);
}

// The sum framing's requests are no Modbus frames; the driver takes the
// host's acknowledgement of a withdrawn write all the same, and nothing goes
// to the line (the simulated PLC speaks only RTU: nothing is read here).
TEST_F(Withdrawal, UnderTheSumFramingTheDriverTakesTheHostsAcknowledgementToo)
{
    begin(R"([{"name": "setpoint", "area": 3, "address": "20", "access": "write"},
              {"name": "flags", "area": 1, "address": "1.0", "count": 2, "access": "write"}])",
          orvex::SumFraming);
    write("setpoint", "11");
    write("flags", "1,1");
    requests->withdrawWrites(QStringLiteral("given up: line down"), api(), vars);
    ASSERT_TRUE(turnUntil([&] { return requests->empty(); }));
    EXPECT_EQ(withdrawnFrames(), 1 + 2);
    EXPECT_EQ(kinds.size(), withdrawnFrames()) << "a frame went to the line";
    EXPECT_FALSE(results.contains(ResultClass::Retry)) << "the driver refused an acknowledgement";
    EXPECT_EQ(server.requestsServed(), 0u);
}

} // namespace
