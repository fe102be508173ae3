// The serving thread: read, cut into requests, hand each to its station.
#include "sim/rtu_server.h"

#include "sim/line_setup.h"
#include "sim/request_framing.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace orvexsim {

namespace {

constexpr int BroadcastStation = 0;
constexpr int StationOffset = 0;
constexpr int FunctionOffset = 1;
// A fragment with no byte for this long is dropped: well above the gaps of a
// host writing one frame, well below any host's reply timeout.
constexpr int SilenceMs = 5;
// After a hangup (the far end of a device closed) look again this often.
constexpr int HangupRetryMs = 20;
// libmodbus sleeps this long before an "illegal data value" exception.
constexpr int ExceptionPauseUs = 1000;
constexpr size_t ReadChunk = 4096;

} // namespace

RtuServer::RtuServer(std::vector<int> stations)
{
    for (int id : stations) {
        if (id >= 1 && id <= MaxStation && !stations_[size_t(id)])
            stations_[size_t(id)] = std::make_unique<Station>();
    }
}

RtuServer::~RtuServer()
{
    stop();
}

RtuServer::Station *RtuServer::station(int id) const
{
    if (id < 1 || id > MaxStation)
        return nullptr;
    return stations_[size_t(id)].get();
}

PlcMemory &RtuServer::memory(int id)
{
    Station *s = station(id);
    return s ? s->memory : spare_;
}

bool RtuServer::hasStation(int id) const
{
    return station(id) != nullptr;
}

std::vector<int> RtuServer::stations() const
{
    std::vector<int> ids;
    for (int id = 1; id <= MaxStation; ++id) {
        if (stations_[size_t(id)])
            ids.push_back(id);
    }
    return ids;
}

void RtuServer::setSilent(int id, bool silent)
{
    if (Station *s = station(id))
        s->silent.store(silent);
}

bool RtuServer::isSilent(int id) const
{
    const Station *s = station(id);
    return s != nullptr && s->silent.load();
}

quint64 RtuServer::requestsServed() const
{
    return served_.load();
}

int RtuServer::hostFd() const
{
    return hostFd_;
}

bool RtuServer::start(QString *error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("server already running");
        return false;
    }
    RawPty pty;
    if (!OpenRawPty(&pty, error))
        return false;
    hostFd_ = pty.master;
    linePath_ = pty.slavePath;
    if (!serve(pty.slave, error)) {
        CloseFd(&hostFd_);
        return false;
    }
    return true;
}

bool RtuServer::startOnDevice(const QString &path, QString *error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("server already running");
        return false;
    }
    const int fd = OpenRawDevice(path, baud_, error);
    if (fd < 0)
        return false;
    linePath_ = path;
    return serve(fd, error);
}

bool RtuServer::serve(int lineFd, QString *error)
{
    lineFd_ = lineFd;
    if (!wake_.valid()) {
        CloseFd(&lineFd_);
        return FailWithErrno(error, "eventfd");
    }
    // The context only formats and sends replies on the already open line; the
    // path and speed it is given are not used to open anything.
    const QByteArray path = linePath_.toLocal8Bit();
    ctx_ = modbus_new_rtu(path.constData(), baud_ > 0 ? baud_ : DefaultBaud, 'N', 8, 1);
    if (ctx_ == nullptr || modbus_set_socket(ctx_, lineFd_) != 0 ||
        modbus_set_response_timeout(ctx_, 0, ExceptionPauseUs) != 0) {
        FailWithErrno(error, "libmodbus context");
        if (ctx_)
            modbus_free(ctx_);
        ctx_ = nullptr;
        CloseFd(&lineFd_);
        return false;
    }
    wake_.reset();
    stopping_.store(false);
    thread_ = std::thread([this] { run(); });
    return true;
}

void RtuServer::stop()
{
    if (thread_.joinable()) {
        stopping_.store(true);
        wake_.signal();
        thread_.join();
    }
    if (ctx_) {
        // modbus_close would restore terminal settings it never saved.
        modbus_free(ctx_);
        ctx_ = nullptr;
    }
    CloseFd(&lineFd_);
    CloseFd(&hostFd_);
    linePath_.clear();
}

void RtuServer::waitAfterHangup()
{
    pollfd wake{wake_.fd(), POLLIN, 0};
    ::poll(&wake, 1, HangupRetryMs);
}

void RtuServer::run()
{
    RequestSplitter splitter;
    quint8 chunk[ReadChunk];
    pollfd fds[2] = {{lineFd_, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    while (!stopping_.load()) {
        const int ready = ::poll(fds, 2, splitter.hasPending() ? SilenceMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            splitter.dropPending(); // a fragment that never completed
            continue;
        }
        if (fds[1].revents != 0)
            break;
        if ((fds[0].revents & POLLIN) == 0) {
            waitAfterHangup();
            continue;
        }
        const ssize_t got = ::read(lineFd_, chunk, sizeof chunk);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            waitAfterHangup();
            continue;
        }
        splitter.append(chunk, size_t(got));
        RequestSplitter::Frame frame;
        while (splitter.next(&frame))
            dispatch(frame.data, frame.length);
    }
}

void RtuServer::dispatch(const quint8 *request, int length)
{
    const int id = request[StationOffset];
    if (id == BroadcastStation) {
        if (!IsWriteFunction(request[FunctionOffset]))
            return;
        bool taken = false;
        for (const auto &s : stations_) {
            if (s && !s->silent.load()) {
                s->memory.answer(ctx_, request, length);
                taken = true;
            }
        }
        // Counted once every station has it: a host that waits for the count
        // finds the write everywhere.
        if (taken)
            served_.fetch_add(1);
        return;
    }
    Station *s = station(id);
    if (s == nullptr || s->silent.load())
        return;
    s->memory.answer(ctx_, request, length, &served_);
}

} // namespace orvexsim
