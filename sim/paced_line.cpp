// The paced line's thread: request bytes timed onto the wire and framed by
// their silences, replies held for the turnaround and sent one character
// time apart.
#include "sim/paced_line.h"

#include "sim/host_line.h"
#include "sim/reply_length.h"
#include "sim/request_framing.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace orvexsim {

namespace {

constexpr int BroadcastStation = 0;
constexpr int StationOffset = 0;
constexpr size_t ReadChunk = 4096;
// The server answers in microseconds (1 ms before some exceptions); a reply
// still incomplete after this long is not coming.
constexpr std::int64_t ReplyCollectLimitNs = 200000000;
// After a hangup of a device's far end, look again this often.
constexpr int HangupRetryMs = 20;
// The kernel may defer a timer by the thread's slack (50 us by default),
// which at 115 200 baud is over half a character; 1 ns asks for none.
constexpr unsigned long TimerSlackNs = 1;
constexpr std::int64_t NoDeadline = -1;

enum PollSlot { LineSlot, ServerSlot, TimerSlot, WakeSlot, SlotCount };

std::int64_t Earliest(std::int64_t a, std::int64_t b)
{
    if (a == NoDeadline)
        return b;
    if (b == NoDeadline)
        return a;
    return std::min(a, b);
}

} // namespace

PacedLine::PacedLine(std::vector<int> stations, LineTiming timing, quint32 seed)
    : timing_(timing), characterNs_(timing.characterNs()), server_(std::move(stations)),
      policy_(seed)
{
}

PacedLine::~PacedLine()
{
    stop();
}

void PacedLine::setBehaviour(int station, const StationBehaviour &behaviour)
{
    policy_.set(station, behaviour);
    // A dead station takes no broadcasts either: the server leaves it out.
    server_.setSilent(station, behaviour.dead);
}

bool PacedLine::start(QString *error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("paced line already running");
        return false;
    }
    if (!OpenRawPty(&hostSide_, error))
        return false;
    if (!launch(hostSide_.master, error)) {
        CloseRawPty(&hostSide_);
        return false;
    }
    return true;
}

bool PacedLine::startOnDevice(const QString &path, QString *error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("paced line already running");
        return false;
    }
    int fd = OpenRawDevice(path, timing_.baud, error);
    if (fd < 0)
        return false;
    if (!launch(fd, error)) {
        CloseFd(&fd);
        return false;
    }
    ownsLineFd_ = true;
    return true;
}

bool PacedLine::launch(int lineFd, QString *error)
{
    if (!timing_.valid()) {
        if (error)
            *error = QStringLiteral("bad line settings: baud %1, %2 stop bits")
                         .arg(timing_.baud)
                         .arg(timing_.stopBits);
        return false;
    }
    if (!timer_.valid())
        return FailWithErrno(error, "timerfd");
    if (!wake_.valid())
        return FailWithErrno(error, "eventfd");
    if (!server_.start(error))
        return false;
    lineFd_ = lineFd;
    wake_.reset();
    stopping_.store(false);
    thread_ = std::thread([this] { run(); });
    return true;
}

void PacedLine::stop()
{
    if (thread_.joinable()) {
        stopping_.store(true);
        wake_.signal();
        thread_.join();
    }
    server_.stop();
    if (ownsLineFd_)
        CloseFd(&lineFd_);
    lineFd_ = -1;
    ownsLineFd_ = false;
    CloseRawPty(&hostSide_);
    frame_.clear();
    frameBroken_ = false;
    reply_.clear();
    awaitingReply_ = false;
    replies_.clear();
    sending_ = false;
    sent_ = 0;
}

std::int64_t PacedLine::nextDeadline() const
{
    std::int64_t deadline = NoDeadline;
    if (!frame_.empty())
        deadline = lastByteEnd_ + timing_.frameEndSilenceNs();
    if (!replies_.empty())
        deadline = Earliest(deadline, sending_ ? nextDeparture_ : firstDeparture(replies_.front()));
    if (awaitingReply_)
        deadline = Earliest(deadline, replyGiveUp_);
    return deadline;
}

void PacedLine::run()
{
    ::prctl(PR_SET_TIMERSLACK, TimerSlackNs);
    pollfd fds[SlotCount] = {{lineFd_, POLLIN, 0},
                             {server_.hostFd(), POLLIN, 0},
                             {timer_.fd(), POLLIN, 0},
                             {wake_.fd(), POLLIN, 0}};
    while (!stopping_.load()) {
        const std::int64_t deadline = nextDeadline();
        if (deadline == NoDeadline)
            timer_.disarm();
        else
            timer_.arm(deadline);
        const int ready = ::poll(fds, SlotCount, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && fds[WakeSlot].revents != 0)
            break;
        const std::int64_t woke = MonotonicNowNs();
        if (ready > 0 && (fds[LineSlot].revents & POLLIN) != 0)
            readRequestBytes(woke);
        else if (ready > 0 && fds[LineSlot].revents != 0) {
            pollfd wake{wake_.fd(), POLLIN, 0};
            ::poll(&wake, 1, HangupRetryMs);
        }
        if (ready > 0 && fds[ServerSlot].revents != 0)
            readReplyBytes(woke);
        const std::int64_t now = MonotonicNowNs();
        endFrameIfSilent(now);
        if (awaitingReply_ && now >= replyGiveUp_) {
            awaitingReply_ = false;
            reply_.clear();
        }
        sendDueByte(now);
    }
}

void PacedLine::readRequestBytes(std::int64_t now)
{
    quint8 chunk[ReadChunk];
    const ssize_t got = ::read(lineFd_, chunk, sizeof chunk);
    if (got <= 0)
        return;
    for (ssize_t i = 0; i < got; ++i) {
        // A byte written while the wire still carries earlier ones starts
        // right behind them; one written later starts when it was written.
        const std::int64_t start = std::max(now, lastByteEnd_);
        if (!frame_.empty()) {
            const std::int64_t gap = start - lastByteEnd_;
            if (gap >= timing_.frameEndSilenceNs())
                takeFrame(lastByteEnd_ + timing_.frameEndSilenceNs()); // we woke late
            else if (gap > timing_.innerGapLimitNs())
                frameBroken_ = true;
        }
        lastByteEnd_ = start + characterNs_;
        // No request is longer; the rest of an overlong frame only keeps it
        // going, to be discarded when it ends.
        if (frame_.size() < size_t(MaxRequestLength))
            frame_.push_back(chunk[i]);
        else
            frameBroken_ = true;
    }
}

void PacedLine::endFrameIfSilent(std::int64_t now)
{
    const std::int64_t frameEnd = lastByteEnd_ + timing_.frameEndSilenceNs();
    if (!frame_.empty() && now >= frameEnd)
        takeFrame(frameEnd);
}

void PacedLine::takeFrame(std::int64_t frameEnd)
{
    const std::vector<quint8> frame = std::move(frame_);
    const bool broken = frameBroken_;
    frame_.clear();
    frameBroken_ = false;
    const int length = int(frame.size());
    if (broken || RequestLength(frame.data(), frame.size()) != length ||
        !CrcMatches(frame.data(), frame.size())) {
        discarded_.fetch_add(1);
        return;
    }
    taken_.fetch_add(1);
    const int station = frame[StationOffset];
    const int serverFd = server_.hostFd();
    const char *bytes = reinterpret_cast<const char *>(frame.data());
    if (station == BroadcastStation) {
        WriteAll(serverFd, bytes, frame.size());
        return;
    }
    // The server's last reply is still being read back (a matter of
    // microseconds), or this station has one still to send.
    if (awaitingReply_ || hasPendingReply(station))
        return;
    if (!server_.hasStation(station) || server_.isSilent(station))
        return;
    const StationPolicy::Decision decision = policy_.decide(station);
    if (!decision.answer)
        return;
    if (!WriteAll(serverFd, bytes, frame.size()))
        return;
    awaitingReply_ = true;
    reply_.clear();
    collecting_.station = station;
    collecting_.start = frameEnd + decision.delayNs;
    replyGiveUp_ = MonotonicNowNs() + ReplyCollectLimitNs;
}

void PacedLine::readReplyBytes(std::int64_t now)
{
    quint8 chunk[ReadChunk];
    const ssize_t got = ::read(server_.hostFd(), chunk, sizeof chunk);
    if (got <= 0 || !awaitingReply_)
        return;
    reply_.insert(reply_.end(), chunk, chunk + got);
    const int length = ReplyLength(reply_.data(), reply_.size());
    if (length < 0) {
        awaitingReply_ = false;
        reply_.clear();
        return;
    }
    if (length == 0 || reply_.size() < size_t(length))
        return;
    PendingReply reply = collecting_;
    reply.bytes.assign(reply_.begin(), reply_.begin() + length);
    // The reply cannot start before the server gave it.
    reply.start = std::max(reply.start, now);
    reply_.clear();
    awaitingReply_ = false;
    queueReply(std::move(reply));
}

void PacedLine::queueReply(PendingReply reply)
{
    // Behind every reply that starts no later, and never ahead of the one on
    // the wire.
    auto at = replies_.begin() + (sending_ ? 1 : 0);
    while (at != replies_.end() && at->start <= reply.start)
        ++at;
    replies_.insert(at, std::move(reply));
}

bool PacedLine::hasPendingReply(int station) const
{
    for (const PendingReply &reply : replies_) {
        if (reply.station == station)
            return true;
    }
    return false;
}

std::int64_t PacedLine::firstDeparture(const PendingReply &reply) const
{
    // The first byte is through the wire one character after it started: at
    // the reply's start, or when the reply before it has left the wire.
    return std::max(reply.start, lineFreeAt_) + characterNs_;
}

void PacedLine::sendDueByte(std::int64_t now)
{
    if (replies_.empty())
        return;
    PendingReply &reply = replies_.front();
    if (!sending_) {
        const std::int64_t due = firstDeparture(reply);
        if (now < due)
            return;
        sending_ = true;
        sent_ = 0;
        nextDeparture_ = due;
    }
    if (now < nextDeparture_)
        return;
    const char byte = char(reply.bytes[sent_++]);
    WriteAll(lineFd_, &byte, 1);
    // The next byte is due one character behind this one's due time, not
    // behind the moment the thread got round to it: wake-ups a few
    // microseconds late would otherwise add up over a 255-byte reply. A
    // wake-up that missed a whole character moves the rest of the reply back
    // instead, as a UART cannot send the missed characters at once.
    const std::int64_t departed = now - nextDeparture_ > characterNs_ ? now : nextDeparture_;
    nextDeparture_ = departed + characterNs_;
    if (sent_ < reply.bytes.size())
        return;
    lineFreeAt_ = departed;
    replies_.pop_front();
    sending_ = false;
    replied_.fetch_add(1);
}

std::unique_ptr<PacedLine> StartPacedLine(std::vector<int> stations, int baud, QString *error)
{
    LineTiming timing;
    timing.baud = baud;
    auto line = std::make_unique<PacedLine>(std::move(stations), timing);
    if (!line->start(error))
        return nullptr;
    return line;
}

} // namespace orvexsim
