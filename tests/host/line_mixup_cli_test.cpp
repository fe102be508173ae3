// The line set up wrong in ways that look like a dead bus, as a user meets
// them: RTU frames over TCP sent to Modbus TCP devices (a libmodbus server
// and a pymodbus one), Modbus TCP
// sent to a serial device server in front of an RTU PLC, and a serial
// device another program holds. Each gets a message naming the cause.
#include "cli_support.h"
#include "mbap/tcp_peers.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

const QString Demo = S(ORVEX_DEMO_VARS);

// One read per station and scan.
const char TwoStations[] = R"([
  {"name": "u1", "station": 1, "area": 3, "address": "0"},
  {"name": "u2", "station": 2, "area": 3, "address": "0"}
])";

class LineMixup : public ::testing::Test {
protected:
    // Two scans, four requests, each given up at its first failure.
    QStringList quick(const QStringList &line)
    {
        return line + QStringList{S("--vars"),    vars_,           S("--scans"),   S("2"),
                                  S("--timeout"), S("100"),        S("--retries"), S("0"),
                                  S("--plain"),   S("--no-demote")};
    }
    QTemporaryDir dir_;
    const QString vars_ = WriteFile(dir_.filePath(S("vars.json")), TwoStations);
};

TEST_F(LineMixup, RtuFramesToAModbusTcpDeviceAreToldToUseModbusTcp)
{
    peers::LibmodbusTcpServer answering;
    PymodbusPlant silent;
    ASSERT_TRUE(silent.start());
    const struct {
        const char *what;
        QString address;
    } rows[] = {
        // Its MBAP answer comes late, after the RTU wait, and is dropped.
        {"libmodbus, answering late", S("127.0.0.1:%1").arg(answering.port())},
        {"pymodbus, ignoring the frames", silent.address()},
    };
    for (const auto &r : rows) {
        const HostRun run = RunOrvexHost(quick({S("--tcp"), r.address}));
        ASSERT_TRUE(run.finished) << r.what;
        EXPECT_EQ(run.err.count("use --modbus-tcp instead of --tcp"), 1) << r.what << "\n"
                                                                         << run.err.constData();
    }
}

TEST_F(LineMixup, ModbusTcpToASerialDeviceServerIsToldToUseTcp)
{
    SeparatePlc plc;
    quint16 port = 0;
    ASSERT_TRUE(plc.startBehindTcp(&port));
    const HostRun run = RunOrvexHost(quick({S("--modbus-tcp"), S("127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.err.count("use --tcp instead of --modbus-tcp"), 1) << run.err.constData();
}

TEST_F(LineMixup, ASerialDeviceHeldByAnotherProgramIsNamedWithItsPid)
{
    SeparatePlc plc;
    ASSERT_TRUE(plc.start());
    // The first program on the device holds it (and its lock file) while it runs.
    QProcess holder;
    holder.start(S(ORVEX_HOST_PATH), {S("--port"), plc.hostEnd(), S("--vars"), Demo, S("--plain"),
                                      S("--duration"), S("20")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << "the first run never scanned";
    const QString expected = S("device %1 is in use by another program (PID %2)")
                                 .arg(plc.hostEnd())
                                 .arg(holder.processId());
    const QStringList ways[] = {{}, {S("--rs485")}};
    for (const QStringList &more : ways) {
        const HostRun run = RunOrvexHost(
            QStringList{S("--port"), plc.hostEnd(), S("--vars"), Demo, S("--scans"), S("1")} +
            more);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1) << "a line that never opened, whatever was asked of it\n"
                                   << run.err.constData();
        EXPECT_TRUE(run.err.contains(expected.toUtf8())) << run.err.constData();
    }
    holder.terminate();
    EXPECT_TRUE(holder.waitForFinished(10000));
}

} // namespace
