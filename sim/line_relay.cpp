// The relay thread: requests straight through, replies through the faults.
#include "sim/line_relay.h"

#include "sim/host_line.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace orvexsim {

namespace {

constexpr size_t ReadChunk = 4096;
constexpr double UnitScale = 4294967296.0; // 2^32: maps a 32-bit draw into [0, 1)

enum PollSlot { HostSlot, ServerSlot, WakeSlot, SlotCount };

int MsUntil(std::chrono::steady_clock::time_point when)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Bytes read, 0 when nothing was there after all, -1 when the side is gone.
ssize_t ReadSome(int fd, char *buffer, size_t size)
{
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    return n > 0 ? n : -1;
}

} // namespace

LineRelay::LineRelay(int serverFd, quint32 seed) : serverFd_(serverFd), random_(seed) {}

LineRelay::~LineRelay()
{
    stop();
}

bool LineRelay::start(QString *error)
{
    if (thread_.joinable()) {
        if (error)
            *error = QStringLiteral("relay already running");
        return false;
    }
    if (!wake_.valid())
        return FailWithErrno(error, "eventfd");
    if (!OpenRawPty(&hostSide_, error))
        return false;
    wake_.reset();
    stopping_.store(false);
    thread_ = std::thread([this] { run(); });
    return true;
}

void LineRelay::stop()
{
    if (thread_.joinable()) {
        stopping_.store(true);
        wake_.signal();
        thread_.join();
    }
    CloseRawPty(&hostSide_);
    reply_.clear();
    outgoing_.clear();
}

int LineRelay::hostFd() const
{
    return hostSide_.master;
}

void LineRelay::setFaults(const FaultRates &rates)
{
    drop_.store(rates.drop);
    corrupt_.store(rates.corrupt);
    truncate_.store(rates.truncate);
    duplicate_.store(rates.duplicate);
    delay_.store(rates.delay);
    delayMs_.store(std::max(rates.delayMs, 0));
}

FaultRates LineRelay::faults() const
{
    FaultRates rates;
    rates.drop = drop_.load();
    rates.corrupt = corrupt_.load();
    rates.truncate = truncate_.load();
    rates.duplicate = duplicate_.load();
    rates.delay = delay_.load();
    rates.delayMs = delayMs_.load();
    return rates;
}

quint64 LineRelay::framesRelayed() const
{
    return relayed_.load();
}

quint64 LineRelay::framesFaulted() const
{
    return faulted_.load();
}

bool LineRelay::chance(double rate)
{
    // Always draw, so that a seed gives the same sequence whatever the rates.
    return double(random_()) / UnitScale < rate;
}

quint32 LineRelay::below(quint32 bound)
{
    return bound == 0 ? 0 : quint32(random_() % bound);
}

void LineRelay::relayReply(QByteArray frame)
{
    relayed_.fetch_add(1);
    const bool drop = chance(drop_.load());
    const bool corrupt = chance(corrupt_.load());
    const bool truncate = chance(truncate_.load());
    const bool duplicate = chance(duplicate_.load());
    const bool delay = chance(delay_.load());
    if (drop || corrupt || truncate || duplicate || delay)
        faulted_.fetch_add(1);
    if (drop || frame.isEmpty())
        return;
    if (corrupt) {
        const quint32 byte = below(quint32(frame.size()));
        char *bytes = frame.data();
        bytes[byte] = char(quint8(bytes[byte]) ^ (1U << below(8)));
    }
    if (truncate)
        frame.truncate(frame.size() > 1 ? qsizetype(1 + below(quint32(frame.size() - 1))) : 0);
    if (duplicate)
        frame += QByteArray(frame);
    Clock::time_point due = Clock::now();
    if (delay)
        due += std::chrono::milliseconds(delayMs_.load());
    // The line is first in, first out: nothing overtakes a delayed frame.
    if (!outgoing_.empty())
        due = std::max(due, outgoing_.back().due);
    outgoing_.push_back({due, frame});
}

void LineRelay::sendDue()
{
    const Clock::time_point now = Clock::now();
    while (!outgoing_.empty() && outgoing_.front().due <= now) {
        const QByteArray &bytes = outgoing_.front().bytes;
        WriteAll(hostSide_.slave, bytes.constData(), size_t(bytes.size()));
        outgoing_.pop_front();
    }
}

int LineRelay::pollTimeoutMs() const
{
    int timeout = -1;
    if (!reply_.isEmpty())
        timeout = MsUntil(lastReplyByte_ + burstGap_);
    if (!outgoing_.empty()) {
        const int untilDue = MsUntil(outgoing_.front().due);
        timeout = timeout < 0 ? untilDue : std::min(timeout, untilDue);
    }
    return timeout;
}

bool LineRelay::passRequest()
{
    char chunk[ReadChunk];
    const ssize_t n = ReadSome(hostSide_.slave, chunk, sizeof chunk);
    return n >= 0 && WriteAll(serverFd_, chunk, size_t(n));
}

bool LineRelay::collectReply()
{
    char chunk[ReadChunk];
    const ssize_t n = ReadSome(serverFd_, chunk, sizeof chunk);
    if (n > 0) {
        reply_.append(chunk, n);
        lastReplyByte_ = Clock::now();
    }
    return n >= 0;
}

void LineRelay::run()
{
    pollfd fds[SlotCount] = {
        {hostSide_.slave, POLLIN, 0}, {serverFd_, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    while (!stopping_.load()) {
        const int ready = ::poll(fds, SlotCount, pollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && fds[WakeSlot].revents != 0)
            break;
        // A side that hung up or failed is left out from then on, so poll
        // does not spin on it.
        if (ready > 0 && fds[HostSlot].revents != 0 && !passRequest())
            fds[HostSlot].fd = -1;
        if (ready > 0 && fds[ServerSlot].revents != 0 && !collectReply())
            fds[ServerSlot].fd = -1;
        if (!reply_.isEmpty() && Clock::now() - lastReplyByte_ >= burstGap_) {
            relayReply(reply_);
            reply_.clear();
        }
        sendDue();
    }
}

} // namespace orvexsim
