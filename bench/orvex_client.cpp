// The driver's exchange loop as a host runs it: ComCommunication, send the
// request, read until the expected reply length is in, DataCom. The driver
// says how long the reply is, so the host needs no framing of its own: one
// poll and one read normally bring the whole reply. No silence is kept
// between frames (a pty has no wire).
#include "line_clients.h"
#include "measure_window.h"

#include <orvex.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace orvexbench {

namespace {

constexpr int ReplyBufferBytes = 512;     // more than the longest RTU frame (256)
constexpr qint32 WriteModeToPlc = 2;      // SetRegisterData queues writes for the PLC
constexpr qint32 GoodExchange = 1;
constexpr qint32 RetryLimit = 0;          // a failure is reported at once, as by the rivals

class PortLine {
public:
    ~PortLine()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool open(const std::string &path, std::string *error)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) {
            *error = path + ": cannot open";
            return false;
        }
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(fd_, TCSANOW, &tio);
        tcflush(fd_, TCIOFLUSH);
        return true;
    }

    bool send(const char *data, int size)
    {
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += int(n);
        }
        return true;
    }

    // Reads until expected bytes are in or the reply timeout passes.
    int receive(char *buffer, int expected)
    {
        int got = 0;
        while (got < expected) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, ReplyTimeoutMs) <= 0)
                break;
            const ssize_t n = ::read(fd_, buffer + got, size_t(expected - got));
            if (n <= 0)
                break;
            got += int(n);
        }
        return got;
    }

private:
    int fd_ = -1;
};

class DriverLoop {
public:
    explicit DriverLoop(PortLine &line) : line_(line) {}

    void setUp(Operation operation)
    {
        info_.maxBlockLength = ReadQuantity;
        info_.defaultStation = ServerStation;
        info_.retryLimit = RetryLimit;
        info_.writeMode = WriteModeToPlc;
        SetComInfo(&info_);
        QList<HostVar> vars;
        if (operation == Operation::ReadRegisters) {
            HostVar block;
            block.areaType = WordArea;
            block.addressText = QString::number(DriverWordIndex * WordTextStep);
            block.count = ReadQuantity;
            vars.append(block);
        }
        ReCreatReadVarList(vars);
    }

    bool readExchange() { return exchange(); }

    bool writeExchange()
    {
        ++value_;
        const char bytes[] = {char(value_ & 0xFF), char(value_ >> 8)};
        SetRegisterData(name_, WordArea, address_, ServerStation, QByteArray(bytes, sizeof bytes), 1, 0, 0);
        return exchange();
    }

private:
    static constexpr quint8 WordArea = 3;
    static constexpr int WordTextStep = 2; // the word area's address text counts bytes

    bool exchange()
    {
        const CommFrame *frame = ComCommunication();
        while (!frame) // an idle pass after five writes in a row sends nothing
            frame = ComCommunication();
        if (!line_.send(frame->request.constData(), frame->requestLength))
            return false;
        const int received = line_.receive(reply_, frame->expectedReplyLength);
        const VarItem *result = DataCom(QByteArray::fromRawData(reply_, received), received);
        return result->resultCode == GoodExchange;
    }

    PortLine &line_;
    ComInfo info_;
    char reply_[ReplyBufferBytes] = {};
    quint16 value_ = 0;
    const QString name_ = QStringLiteral("bench");
    const QString address_ = QString::number(DriverWordIndex * WordTextStep);
};

} // namespace

ClientResult RunOrvexClient(const ClientJob &job)
{
    PortLine line;
    std::string error;
    if (!line.open(job.port, &error))
        return ClientResult{0, 0, 0, 0, error};
    DriverLoop loop(line);
    loop.setUp(job.operation);
    if (job.operation == Operation::ReadRegisters)
        return MeasureBlockingExchanges(job, [&] { return loop.readExchange(); });
    return MeasureBlockingExchanges(job, [&] { return loop.writeExchange(); });
}

} // namespace orvexbench
