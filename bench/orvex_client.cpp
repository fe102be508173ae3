// The driver's exchange loop as orvex-host runs it: the host tool's own
// ExchangeLoop (keep the silence, drop stale bytes, send, read the reply of
// the length the driver expects, DataCom) on one of the host tool's lines,
// with the driver loaded from liborvex.so by name as the tool loads it.
//
// Three variants:
// - orvex: the host's descriptor line (one poll and one read bring a whole
//   reply) on the pty opened raw, and no inter-frame silence: a pty has no
//   wire, so the clock handed to the loop returns from every sleep at once
//   while the reply deadlines still run on real time. This is the row the
//   rivals are compared with.
// - orvex-serialport: the same, on the host's QSerialPort line, the one
//   orvex-host opens for --device.
// - orvex-paced: as orvex-host runs at --baud 115200 on --device: QSerialPort
//   line, the real clock (the 1.75 ms silence before each request) and the
//   tool's idle sleep when the driver has nothing to send.
#include "driver_terms.h"
#include "line_clients.h"
#include "measure_window.h"
#include "no_silence_clock.h"

#include "driver_api.h"
#include "exchange_loop.h"
#include "line.h"
#include "rtu_timing.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

namespace orvexbench {

namespace {

constexpr qint32 RetryLimit = 0; // a failure is reported at once, as by the rivals
// orvex-host sleeps this long when ComCommunication has nothing to send.
constexpr qint64 HostIdleSleepUs = 1000;
// orvex-host's default for the silence that ends a short reply.
constexpr qint64 HostGapUs = 20 * MicrosecondsPerMs;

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
    HostLoop(const DriverApi &api, Line &line, Clock &clock, bool idleSleep)
        : api_(api), clock_(clock), idleSleep_(idleSleep), loop_(api, line, clock, Settings())
    {
    }

    void setUp(Operation operation)
    {
        info_.maxBlockLength = ReadQuantity;
        info_.defaultStation = ServerStation;
        info_.retryLimit = RetryLimit;
        info_.writeMode = WriteModeToPlc;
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
        api_.SetRegisterData(name_, WordArea, address_, ServerStation, QByteArray(bytes, sizeof bytes), 1, 0, 0);
        return exchange();
    }

private:
    static ExchangeSettings Settings()
    {
        ExchangeSettings s;
        s.timing.responseTimeoutUs = ReplyTimeoutMs * MicrosecondsPerMs;
        s.timing.interCharacterUs = HostGapUs;
        s.baud = LineBaud;
        return s;
    }

    bool exchange()
    {
        ExchangeRecord record;
        // After five writes in a row the scheduler makes one idle pass.
        while (!loop_.step(&record)) {
            if (idleSleep_)
                clock_.sleepUs(HostIdleSleepUs);
        }
        return record.resultCode == GoodExchange;
    }

    const DriverApi &api_;
    Clock &clock_;
    bool idleSleep_;
    ExchangeLoop loop_;
    ComInfo info_;
    quint16 value_ = 0;
    const QString name_ = QStringLiteral("bench");
    const QString address_ = QString::number(DriverWordIndex * WordTextStep);
};

ClientResult Failed(const QString &error) { return ClientFailure(error.toStdString()); }

} // namespace

ClientResult RunOrvexClient(const ClientJob &job)
{
    DriverLibrary library;
    QString error;
    if (!library.load(QStringLiteral(ORVEX_BENCH_LIBRARY), &error))
        return Failed(error);

    RawPort rawPort;
    std::unique_ptr<Line> line;
    if (job.rival == Rival::Orvex)
        line = rawPort.open(job.port, &error);
    else
        line = OpenSerialLine(SerialSettings{QString::fromStdString(job.port), LineBaud, 'N', 1}, &error);
    if (!line)
        return Failed(error);

    NoSilenceClock noSilence;
    SteadyClock real;
    const bool paced = job.rival == Rival::OrvexPaced;
    HostLoop loop(library.api(), *line, paced ? static_cast<Clock &>(real) : noSilence, paced);
    loop.setUp(job.operation);
    if (job.operation == Operation::ReadRegisters)
        return MeasureBlockingExchanges(job, [&] { return loop.readExchange(); });
    return MeasureBlockingExchanges(job, [&] { return loop.writeExchange(); });
}

} // namespace orvexbench
