// The driver's exchange loop as orvex-host runs it: the host tool's own
// ExchangeLoop, turn by turn with its idle rule (keep the silence, drop stale
// bytes, send, read the reply of the length the driver expects, DataCom), on
// one of the host tool's lines, with the settings the tool derives from its
// command line (ExchangeSettingsOf(LineSettingsFor())) and the driver loaded from liborvex.so by
// name as the tool loads it. Every variant runs on the real clock.
//
// Three variants, each named by the orvex-host options it stands for:
// - orvex: the host's descriptor line (one poll and one read bring a whole
//   reply) on the pty opened raw, the line kind of the embedded PLC, for which
//   the tool keeps no silence between frames (a pty has no wire). This is the
//   row the rivals are compared with.
// - orvex-serialport: the host's QSerialPort line, the one --port opens, with
//   --silence 0.
// - orvex-paced: --port at --baud 115200 as it stands: QSerialPort line and
//   the 3.5-character silence the tool keeps on a serial port, 1.75 ms at that
//   baud rate, before each request.
#include "driver_terms.h"
#include "line_clients.h"
#include "measure_window.h"

#include "app/exchange_settings.h"
#include "app/options.h"
#include "line/line.h"
#include "loop/driver_api.h"
#include "loop/exchange_loop.h"
#include "loop/line_settings.h"
#include "transport/rtu/rtu_timing.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

namespace orvexbench {

namespace {

// The orvex-host command line a variant stands for. Every variant names the
// baud rate and the reply deadline the rivals use, one register block of 125
// at most, station 1, writes sent to the PLC, and no retry, so that a failure
// is reported at once as by the rivals; only the line and the silence differ.
QStringList HostArguments(Rival rival, const std::string &port)
{
    QStringList arguments{QStringLiteral("orvex-host"),
                          QStringLiteral("--baud"),
                          QString::number(LineBaud),
                          QStringLiteral("--timeout"),
                          QString::number(ReplyTimeoutMs),
                          QStringLiteral("--max-block"),
                          QString::number(ReadQuantity),
                          QStringLiteral("--station"),
                          QString::number(ServerStation),
                          QStringLiteral("--write-mode"),
                          QString::number(WriteModeToPlc),
                          QStringLiteral("--retries"),
                          QStringLiteral("0")};
    // Without --port the tool talks to its embedded PLC on a pty, through the
    // descriptor line that RawPort gives here.
    if (rival != Rival::Orvex)
        arguments << QStringLiteral("--port") << QString::fromStdString(port);
    if (rival == Rival::OrvexSerialPort)
        arguments << QStringLiteral("--silence") << QStringLiteral("0");
    return arguments;
}

// The pty opened and set raw the way a serial port is, for the host's
// descriptor line, which takes a configured descriptor.
class RawPort {
public:
    ~RawPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::unique_ptr<Line> open(const std::string &path, QString *error)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) {
            *error = QString::fromStdString(path) + QStringLiteral(": cannot open");
            return nullptr;
        }
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(fd_, TCSANOW, &tio);
        tcflush(fd_, TCIOFLUSH);
        return MakeDescriptorLine(fd_);
    }

private:
    int fd_ = -1;
};

class HostLoop {
public:
    HostLoop(const DriverApi &api, Line &line, Clock &clock, const Options &options)
        : api_(api), options_(options),
          loop_(api, line, clock, ExchangeSettingsOf(LineSettingsFor(options)))
    {
    }

    void setUp(Operation operation)
    {
        info_.maxBlockLength = options_.maxBlock;
        info_.defaultStation = options_.station;
        info_.retryLimit = options_.retries;
        info_.writeMode = options_.writeMode;
        api_.SetComInfo(&info_);
        QList<HostVar> vars;
        if (operation == Operation::ReadRegisters) {
            HostVar block;
            block.areaType = quint8(WordArea);
            block.addressText = address_;
            block.count = ReadQuantity;
            vars.append(block);
        }
        api_.ReCreatReadVarList(vars);
    }

    bool readExchange() { return exchange(); }

    bool writeExchange()
    {
        ++value_;
        const char bytes[] = {char(value_ & 0xFF), char(value_ >> 8)}; // low byte first
        api_.SetRegisterData(name_, WordArea, address_, ServerStation,
                             QByteArray(bytes, sizeof bytes), 1, 0, 0);
        return exchange();
    }

private:
    // Turns as orvex-host's run loop takes them until one carries an exchange.
    // With only writes queued the scheduler makes one idle pass after a few
    // writes in a row; the tool asks again at once and sleeps only on a second
    // idle turn, which a queued write never meets.
    bool exchange()
    {
        ExchangeRecord record;
        while (!loop_.turn(&record))
            continue; // an idle turn: the next one serves the queued request
        return record.resultCode == GoodExchange;
    }

    const DriverApi &api_;
    const Options &options_;
    ExchangeLoop loop_;
    ComInfo info_;
    quint16 value_ = 0;
    const QString name_ = QStringLiteral("bench");
    const QString address_ = QString::number(DriverWordIndex * WordTextStep);
};

ClientResult Failed(const QString &error)
{
    return ClientFailure(error.toStdString());
}

} // namespace

ClientResult RunOrvexClient(const ClientJob &job)
{
    Options options;
    QString error;
    if (!ParseOptions(HostArguments(job.rival, job.port), &options, &error))
        return Failed(QStringLiteral("orvex-host options: ") + error);
    DriverLibrary library;
    if (!library.load(QStringLiteral(ORVEX_BENCH_LIBRARY), &error))
        return Failed(error);

    RawPort rawPort;
    const std::unique_ptr<Line> line = options.line == LineKind::Serial
                                           ? OpenLine(LineSettingsFor(options), &error)
                                           : rawPort.open(job.port, &error);
    if (!line)
        return Failed(error);

    SteadyClock clock;
    HostLoop loop(library.api(), *line, clock, options);
    loop.setUp(job.operation);
    if (job.operation == Operation::ReadRegisters)
        return MeasureBlockingExchanges(job, [&] { return loop.readExchange(); });
    return MeasureBlockingExchanges(job, [&] { return loop.writeExchange(); });
}

} // namespace orvexbench
