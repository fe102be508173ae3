// orvex-host over Modbus TCP (--modbus-tcp) as a user runs it: against a
// libmodbus server in the test process and a pymodbus server in its own,
// both laid out as the driver addresses a PLC, and against a scripted peer
// whose replies lie on purpose. Two stations sit behind one connection.
#include "cli_support.h"
#include "mbap/tcp_peers.h"

#include "modbus/rtu_crc.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpSocket>

#include <memory>

namespace {

// The driver's addresses: a word variable at index i is read at 30101 + i
// (function 4) and written at 40101 + i; coil i at 1 + i both ways.
constexpr int InputRegisterBase = 30101;
constexpr int HoldingRegisterBase = 40101;
constexpr int CoilBase = 1;
constexpr int HoldingRegisters = 10; // a write past these gets exception 2
constexpr int Registers = 64;

// u1 and u2 on stations 1 and 2 (unit u's register i holds u * 100 + i;
// word addresses count bytes, two to a register), a coil, a word to write
// (register 3) and one past the holding registers (register 10).
const char Variables[] = R"([
  {"name": "u1", "station": 1, "area": 3, "address": "0", "count": 3},
  {"name": "u2", "station": 2, "area": 3, "address": "4", "count": 2},
  {"name": "lamp", "station": 1, "area": 1, "address": "0.3"},
  {"name": "setpoint", "station": 2, "area": 3, "address": "6"},
  {"name": "beyond", "station": 1, "area": 3, "address": "20"}
])";

QJsonObject Find(const QJsonObject &scan, const char *list, const char *key,
                 const QJsonValue &value)
{
    const QJsonValue holder = QLatin1String(list) == QLatin1String("stations")
                                  ? scan[QLatin1String("stats")]
                                  : QJsonValue(scan);
    for (const QJsonValue &entry : holder[QLatin1String(list)].toArray()) {
        if (entry[QLatin1String(key)] == value)
            return entry.toObject();
    }
    return QJsonObject();
}

QJsonValue ValueOf(const QJsonObject &scan, const char *name)
{
    return Find(scan, "variables", "name", QLatin1String(name))[QLatin1String("value")];
}

QJsonObject Station(const QJsonObject &scan, int station)
{
    return Find(scan, "stations", "station", station);
}

QList<QJsonObject> Outcomes(const HostRun &run)
{
    QList<QJsonObject> all;
    for (const QJsonObject &scan : run.jsonLines()) {
        for (const QJsonValue &r : scan[QLatin1String("requests")].toArray())
            all.append(r.toObject());
    }
    return all;
}

// Units 1 and 2 of a libmodbus server with the layout above.
modbus_mapping_t *PlantMap(int unit)
{
    modbus_mapping_t *map =
        modbus_mapping_new_start_address(CoilBase, Registers, 10001, Registers, HoldingRegisterBase,
                                         HoldingRegisters, InputRegisterBase, Registers);
    for (int i = 0; i < Registers; ++i)
        map->tab_input_registers[i] = uint16_t(unit * 100 + i);
    return map;
}

class ModbusTcpRun : public ::testing::Test {
protected:
    HostRun run(quint16 port, const QStringList &more)
    {
        // Polled flat out, as before scan classes: these runs count scans.
        return RunOrvexHost(
            QStringList{QStringLiteral("--modbus-tcp"), QStringLiteral("127.0.0.1:%1").arg(port),
                        QStringLiteral("--vars"), vars_, QStringLiteral("--every"),
                        QStringLiteral("0"), QStringLiteral("--timeout"), QStringLiteral("300")} +
            more);
    }
    QTemporaryDir dir_;
    const QString vars_ = WriteFile(dir_.filePath(QStringLiteral("vars.json")), Variables);
};

// What both servers must show through the tool: the values of two stations
// over one connection, a coil and a word written and the coil read back, and
// the exception of a write past the device's registers.
void ExpectPlantBehaviour(const std::function<HostRun(const QStringList &)> &run)
{
    const HostRun scans =
        run({QStringLiteral("--scans"), QStringLiteral("2"), QStringLiteral("--json")});
    ASSERT_ENDED(scans, 0);
    const QList<QJsonObject> lines = scans.jsonLines();
    ASSERT_EQ(lines.size(), 2) << scans.out.constData();
    EXPECT_EQ(ValueOf(lines.last(), "u1").toArray(), (QJsonArray{100, 101, 102}));
    EXPECT_EQ(ValueOf(lines.last(), "u2").toArray(), (QJsonArray{202, 203}));
    EXPECT_EQ(Station(lines.last(), 1)[QLatin1String("timeouts")].toInt(), 0);
    EXPECT_EQ(Station(lines.last(), 2)[QLatin1String("timeouts")].toInt(), 0);

    const HostRun write =
        run({QStringLiteral("--write"), QStringLiteral("lamp=1"), QStringLiteral("--write"),
             QStringLiteral("setpoint=250"), QStringLiteral("--json")});
    ASSERT_ENDED(write, 0);
    // A new process, a new driver: the coil can only come from the device.
    const HostRun readBack =
        run({QStringLiteral("--read-once"), QStringLiteral("lamp"), QStringLiteral("--json")});
    ASSERT_ENDED(readBack, 0);
    const QList<QJsonObject> outcomes = Outcomes(readBack);
    ASSERT_EQ(outcomes.size(), 1) << readBack.out.constData();
    EXPECT_TRUE(outcomes.first()[QLatin1String("ok")].toBool());
    EXPECT_TRUE(outcomes.first()[QLatin1String("outcome")].toString().contains(QLatin1String("1")))
        << readBack.out.constData();

    const HostRun refused =
        run({QStringLiteral("--write"), QStringLiteral("beyond=5"), QStringLiteral("--json")});
    ASSERT_ENDED(refused, 1);
    const QList<QJsonObject> refusedLines = refused.jsonLines();
    ASSERT_FALSE(refusedLines.isEmpty()) << refused.out.constData();
    const QJsonObject exceptions =
        Station(refusedLines.last(), 1)[QLatin1String("exceptions")].toObject();
    EXPECT_GE(exceptions[QLatin1String("2")].toInt(), 1) << refused.out.constData();
    ASSERT_EQ(Outcomes(refused).size(), 1);
    EXPECT_FALSE(Outcomes(refused).first()[QLatin1String("ok")].toBool());
}

TEST_F(ModbusTcpRun, LibmodbusServerValuesWritesAndExceptions)
{
    peers::LibmodbusTcpServer plant(0, PlantMap);
    ExpectPlantBehaviour([&](const QStringList &more) { return run(plant.port(), more); });
    EXPECT_EQ(plant.map(1)->tab_bits[3], 1) << "lamp is coil 0.3";
    EXPECT_EQ(plant.map(2)->tab_registers[3], 250) << "setpoint is holding register 3 of unit 2";
    EXPECT_EQ(plant.map(1)->tab_registers[3], 0) << "unit 1 untouched";
    EXPECT_EQ(plant.accepted(), 4) << "one connection per run, shared by both stations";
}

TEST_F(ModbusTcpRun, PymodbusServerValuesWritesAndExceptions)
{
    PymodbusPlant plant;
    ASSERT_TRUE(plant.start());
    ExpectPlantBehaviour([&](const QStringList &more) { return run(plant.port(), more); });
}

// The server closes the connection under a running tool and comes back: the
// tool names the peer and why, as a line error of the transport (whether the
// run then ends or holds the stations offline until the connection is back is
// the loop's policy, not the transport's).
// --trace shows the frames as the wire carried them: each MBAP request (its
// transaction id, protocol 0, the length of what follows, the unit) with its
// reply carrying the same transaction id, the driver's RTU frame beside it.
TEST_F(ModbusTcpRun, TheTraceShowsTheMbapFramesOfTheWirePaired)
{
    PymodbusPlant plant;
    ASSERT_TRUE(plant.start());
    const HostRun r = run(plant.port(), {QStringLiteral("--scans"), QStringLiteral("2"),
                                         QStringLiteral("--plain"), QStringLiteral("--trace")});
    ASSERT_ENDED(r, 0);
    QList<QByteArray> requests;
    QList<QByteArray> replies;
    for (const QByteArray &line : r.err.split('\n')) {
        const int at = int(line.indexOf("] -> "));
        const int back = int(line.indexOf("] <- "));
        if (at >= 0)
            requests.append(
                line.mid(at + 5, 3 * 6 - 1)); // the six MBAP header bytes, minus the unit
        else if (back >= 0)
            replies.append(line.mid(back + 5, 3 * 6 - 1));
    }
    ASSERT_GE(requests.size(), 4) << r.err.constData();
    ASSERT_EQ(requests.size(), replies.size()) << r.err.constData();
    for (int i = 0; i < requests.size(); ++i) {
        const QByteArray header = QByteArray::fromHex(requests[i]);
        ASSERT_EQ(header.size(), 6) << requests[i].constData();
        EXPECT_EQ(quint8(header[2]) | quint8(header[3]), 0) << "protocol id 0";
        EXPECT_EQ(requests[i].left(5), replies[i].left(5))
            << "the reply carries its request's transaction id: " << i << "\n"
            << r.err.constData();
    }
    EXPECT_TRUE(r.err.contains("driver's frame: 01 04 75 95")) << r.err.constData();
}

TEST_F(ModbusTcpRun, AServerClosingUnderARunIsReportedWithThePeer)
{
    peers::LibmodbusTcpServer plant(0, PlantMap);
    QProcess tool;
    tool.start(QStringLiteral(ORVEX_HOST_PATH),
               {QStringLiteral("--modbus-tcp"), QStringLiteral("127.0.0.1:%1").arg(plant.port()),
                QStringLiteral("--vars"), vars_, QStringLiteral("--plain"),
                QStringLiteral("--poll-delay"), QStringLiteral("20"), QStringLiteral("--duration"),
                QStringLiteral("2")});
    ASSERT_TRUE(tool.waitForStarted());
    // Running: the first scan line is out.
    for (int i = 0; i < 100 && !tool.readAllStandardOutput().contains("scan 1"); ++i)
        tool.waitForReadyRead(50);
    plant.stop();
    plant.start(plant.port());
    ASSERT_TRUE(tool.waitForFinished(10000));
    const QByteArray err = tool.readAllStandardError();
    EXPECT_TRUE(
        err.contains(QStringLiteral("connection to 127.0.0.1:%1 lost").arg(plant.port()).toUtf8()))
        << err.constData();
}

// Unit ids and function codes of what the scripted peer is asked.
constexpr int FunctionOffset = 7;
constexpr int QuantityOffset = 10;
constexpr quint8 ReadInputRegisters = 4;

QByteArray Mbap(quint16 transactionId, quint16 length, quint8 unit)
{
    QByteArray h;
    h.append(char(transactionId >> 8)).append(char(transactionId & 0xFF)); // transaction id
    h.append(char(0)).append(char(0));                                     // protocol id
    h.append(char(length >> 8)).append(char(length & 0xFF));               // unit id + PDU bytes
    h.append(char(unit));
    return h;
}

// An answer to a read of input registers, each register holding value (7
// in the honest one).
QByteArray Honest(const QByteArray &request, quint16 transactionId, char value = 7)
{
    const int quantity =
        (quint8(request[QuantityOffset]) << 8) | quint8(request[QuantityOffset + 1]);
    QByteArray pdu;
    pdu.append(char(ReadInputRegisters)).append(char(2 * quantity));
    for (int i = 0; i < quantity; ++i)
        pdu.append(char(0)).append(value);
    return Mbap(transactionId, quint16(1 + pdu.size()), quint8(request[6])) + pdu;
}

quint16 TransactionOf(const QByteArray &request)
{
    return quint16((quint8(request[0]) << 8) | quint8(request[1]));
}

struct Lie {
    const char *what;
    // The reply to the first request; every later one is answered honestly.
    std::function<QByteArray(const QByteArray &request)> first;
    int timeouts;   // what station 1 shows for the lie
    int staleBytes; // skipped as late replies to other requests
};

TEST_F(ModbusTcpRun, ScriptedPeerRepliesThatLieAreDroppedAndTheConnectionGoesOn)
{
    const Lie lies[] = {
        // A late reply to a request before this one (other values), then the
        // right one: the stale reply is skipped and the read goes on within
        // its timeout.
        {"stale transaction id",
         [](const QByteArray &r) {
             return Honest(r, quint16(TransactionOf(r) - 1), 9) + Honest(r, TransactionOf(r));
         },
         0, 7 + 6},
        // The header announces more than comes: refused once the timeout passes.
        {"truncated",
         [](const QByteArray &r) {
             return Mbap(TransactionOf(r), 20, quint8(r[6])) + QByteArray("\x04\x02\x00", 3);
         },
         1, 0},
        // A length past the 260-byte ADU: refused without reading on.
        {"oversized",
         [](const QByteArray &r) {
             return Mbap(TransactionOf(r), 300, quint8(r[6])) + QByteArray(300, '\x07');
         },
         1, 0},
    };
    const QString vars =
        WriteFile(dir_.filePath(QStringLiteral("one.json")),
                  R"([{"name": "w", "station": 1, "area": 3, "address": "0", "count": 2}])");
    for (const Lie &lie : lies) {
        SCOPED_TRACE(lie.what);
        std::atomic<int> asked{0};
        peers::ScriptedTcpPeer peer([&](const QByteArray &request) {
            EXPECT_EQ(quint8(request[FunctionOffset]), ReadInputRegisters);
            return asked++ == 0 ? lie.first(request) : Honest(request, TransactionOf(request));
        });
        const HostRun r = RunOrvexHost(
            {QStringLiteral("--modbus-tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()),
             QStringLiteral("--vars"), vars, QStringLiteral("--every"), QStringLiteral("0"),
             QStringLiteral("--timeout"), QStringLiteral("200"), QStringLiteral("--scans"),
             QStringLiteral("2"), QStringLiteral("--json")});
        ASSERT_ENDED(r, 0);
        const QList<QJsonObject> lines = r.jsonLines();
        ASSERT_FALSE(lines.isEmpty()) << r.out.constData();
        EXPECT_EQ(lines.last()[QLatin1String("scan")].toInt(), 2);
        EXPECT_EQ(ValueOf(lines.last(), "w").toArray(), (QJsonArray{7, 7}));
        EXPECT_EQ(Station(lines.last(), 1)[QLatin1String("timeouts")].toInt(), lie.timeouts);
        EXPECT_EQ(Station(lines.last(), 1)[QLatin1String("give_ups")].toInt(), 0);
        EXPECT_EQ(lines.last()[QLatin1String("stats")][QLatin1String("stale_bytes")].toInt(),
                  lie.staleBytes);
        EXPECT_EQ(peer.accepted(), 1) << "a lie never closes the connection";
    }
}

struct Refusal {
    QStringList arguments;
    const char *message;
};

TEST_F(ModbusTcpRun, BroadcastsAndByteLineOptionsAreRefusedAtTheStart)
{
    const QString address = QStringLiteral("127.0.0.1:1"); // nothing listens: refusals come first
    const QStringList tcp{QStringLiteral("--modbus-tcp"), address, QStringLiteral("--vars"), vars_};
    // Station 0 takes write-only variables alone: nothing answers a read there.
    const QString broadcast = WriteFile(
        dir_.filePath(QStringLiteral("broadcast.json")),
        R"([{"name": "lamp", "station": 0, "access": "write", "area": 1, "address": "0.0"}])");
    const Refusal refusals[] = {
        {{QStringLiteral("--modbus-tcp"), address, QStringLiteral("--vars"), broadcast,
          QStringLiteral("--write"), QStringLiteral("lamp=1")},
         "--write lamp=1: station 0 is the broadcast, which Modbus TCP does not carry"},
        {tcp + QStringList{QStringLiteral("--port"), QStringLiteral("/dev/null")},
         "--modbus-tcp and --port exclude each other"},
        {tcp + QStringList{QStringLiteral("--tcp"), address},
         "--modbus-tcp and --tcp exclude each other"},
        {tcp + QStringList{QStringLiteral("--echo")}, "--modbus-tcp and --echo exclude each other"},
        {tcp + QStringList{QStringLiteral("--rs485")},
         "--modbus-tcp and --rs485 exclude each other"},
        {tcp + QStringList{QStringLiteral("--framing"), QStringLiteral("sum")},
         "not --framing sum"},
        {{QStringLiteral("--modbus-tcp"), QStringLiteral("127.0.0.1:70000"),
          QStringLiteral("--vars"), vars_},
         "--modbus-tcp: 127.0.0.1:70000: a port from 1 to 65535 expected"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.arguments.join(QLatin1Char(' ')).toStdString());
        const HostRun run = RunOrvexHost(r.arguments);
        ASSERT_ENDED(run, 2);
        EXPECT_TRUE(run.err.contains(r.message)) << run.err.constData();
    }
    // A peer that is not there is a line that never opened: a failed run,
    // not a bad option.
    const HostRun run =
        RunOrvexHost(tcp + QStringList{QStringLiteral("--scans"), QStringLiteral("1")});
    ASSERT_ENDED(run, 1);
    EXPECT_TRUE(run.err.contains("Modbus TCP: cannot connect to 127.0.0.1:1"))
        << run.err.constData();
}

} // namespace
