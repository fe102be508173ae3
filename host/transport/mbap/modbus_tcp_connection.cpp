/*
 * Carries RTU request frames over one TCP connection and hands the replies back as RTU frames. An
 * exchange encodes the request, reopens a lost connection if the back-off allows, sends, then
 * reads header and PDU through the inbox until the reply with its own transaction id arrives or
 * the deadline passes. Bytes behind that reply stay in the inbox for the next exchange. A broken
 * connection ends in lose(), which closes it and starts the back-off; an unusable request or reply
 * ends in refuse(), which keeps it open but marks the stream for resynchronising.
 */
#include "transport/mbap/modbus_tcp_connection.h"

#include "transport/mbap/mbap_codec.h"
#include "transport/mbap/tcp_socket.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString InSeconds(qint64 ms)
{
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'g', 3);
}

} // namespace

// backoffMs_ reads settings_ rather than the parameter, which has been moved from by then; this
// relies on settings_ being declared before backoffMs_.
ModbusTcpConnection::ModbusTcpConnection(ModbusTcpSettings settings, MonotonicMs clock)
    : settings_(std::move(settings)), clock_(clock ? std::move(clock) : MonotonicMs(SteadyMs)),
      backoffMs_(settings_.firstBackoffMs)
{
    // Allocated once: every exchange writes into these again.
    lastRequest_.reserve(mbap::MaxAduBytes);
    rtuReply_.reserve(mbap::RtuPduOffset + mbap::MaxPduBytes + mbap::RtuCrcBytes);
    wireReply_.reserve(mbap::MaxAduBytes);
}

ModbusTcpConnection::~ModbusTcpConnection()
{
    closeSocket();
}

bool ModbusTcpConnection::connect(QString *error)
{
    closeSocket();
    fd_ = tcp::Connect(settings_.host, settings_.port, settings_.connectTimeoutMs, error);
    if (fd_ < 0)
        return false;
    everConnected_ = true;
    return true;
}

void ModbusTcpConnection::closeSocket()
{
    tcp::Close(fd_);
    // The system reuses descriptor numbers, so a second close of the old value could hit another
    // file; with -1 a repeated call does nothing.
    fd_ = -1;
    inboxStart_ = inboxEnd_ = 0; // what a closed connection left has no meaning
}

bool ModbusTcpConnection::reopenIfDue(QString *reason)
{
    const QString peer = QStringLiteral("%1:%2").arg(settings_.host).arg(settings_.port);
    const qint64 now = clock_();
    if (now < nextAttemptMs_) {
        *reason = QStringLiteral("not connected to %1 (%2); next attempt in %3")
                      .arg(peer, lastError_, InSeconds(nextAttemptMs_ - now));
        return false;
    }
    // Taken before connect(), which sets everConnected_: a first connection made this late does
    // not count as a reconnect.
    const bool reconnecting = everConnected_;
    QString error;
    if (!connect(&error)) {
        lastError_ = error;
        nextAttemptMs_ = now + backoffMs_;
        *reason = QStringLiteral("%1; next attempt in %2").arg(error, InSeconds(backoffMs_));
        // With the default settings, failed attempts after a loss put the next one off by 2, 4, 8,
        // 16 and then 30 s, as 32 is cut to the maximum.
        backoffMs_ = std::min(backoffMs_ * 2, settings_.maxBackoffMs);
        return false;
    }
    if (reconnecting)
        ++stats_.reconnects;
    backoffMs_ = settings_.firstBackoffMs;
    return true;
}

ModbusTcpResult ModbusTcpConnection::lose(const QString &reason)
{
    closeSocket();
    resynchronise_ = false;
    // reason may be lastError_ itself, as exchange() passes it, so nothing above this line may
    // change lastError_.
    lastError_ = reason;
    // The first attempt waits the first back-off; each one that fails doubles it.
    nextAttemptMs_ = clock_() + settings_.firstBackoffMs;
    backoffMs_ = std::min(settings_.firstBackoffMs * 2, settings_.maxBackoffMs);
    ModbusTcpResult result;
    result.kind = ModbusTcpResult::ConnectionLost;
    result.reason = QStringLiteral("connection to %1:%2 lost: %3; reopening in %4")
                        .arg(settings_.host)
                        .arg(settings_.port)
                        .arg(reason, InSeconds(settings_.firstBackoffMs));
    return result;
}

ModbusTcpResult ModbusTcpConnection::refuse(const QString &reason)
{
    // What follows a header that cannot be trusted has no known boundary:
    // drop what already arrived, and again before the next request goes out
    // (the rest of a bad reply may still be on its way), so that request
    // starts on a clean stream.
    discardPending();
    resynchronise_ = true;
    ++stats_.refused;
    ModbusTcpResult result;
    result.kind = ModbusTcpResult::Refused;
    result.reason = reason;
    return result;
}

// Empties both places where late bytes can sit, the inbox and the socket's own buffer. It must
// work without a connection, since exchange() can refuse a request before it looks at fd_.
void ModbusTcpConnection::discardPending()
{
    inboxStart_ = inboxEnd_ = 0;
    if (fd_ >= 0)
        tcp::DiscardPending(fd_);
}

bool ModbusTcpConnection::sendAll(const QByteArray &data)
{
    return tcp::SendAll(fd_, data.constData(), int(data.size()), settings_.connectTimeoutMs,
                        &lastError_);
}

// Bytes past size are kept, and a size the inbox already holds is met without a read. The data may
// be moved, so a pointer taken from inbox() before a call must not be used after it.
ModbusTcpConnection::ReadOutcome ModbusTcpConnection::fill(int size, qint64 deadlineUs,
                                                           bool justSent, int *buffered)
{
    if (inboxStart_ + size > InboxBytes) {
        // Too little room behind what is left: move it to the front.
        std::memmove(inbox_, inbox_ + inboxStart_, size_t(inboxEnd_ - inboxStart_));
        inboxEnd_ -= inboxStart_;
        inboxStart_ = 0;
    }
    // Right after a request its reply cannot be there yet: wait first, so
    // that no read is spent on finding nothing.
    bool waitFirst = justSent;
    // The room check above keeps inboxStart_ + size within InboxBytes, so the capacity passed here
    // is above zero while bytes are missing; with zero, recv() would return 0 and look like a
    // closed peer. Example: 7 bytes at offset 515 would end at 522, past 520, so the data moves
    // first.
    while (inboxEnd_ - inboxStart_ < size) {
        const int got = tcp::ReceiveSome(fd_, inbox_ + inboxEnd_, InboxBytes - inboxEnd_,
                                         deadlineUs, waitFirst, &lastError_);
        waitFirst = false;
        if (got <= 0) {
            *buffered = inboxEnd_ - inboxStart_;
            return got == 0 ? ReadOutcome::Timeout : ReadOutcome::Closed;
        }
        inboxEnd_ += got;
    }
    *buffered = inboxEnd_ - inboxStart_;
    return ReadOutcome::Complete;
}

void ModbusTcpConnection::consume(int size)
{
    inboxStart_ += size;
    if (inboxStart_ == inboxEnd_)
        inboxStart_ = inboxEnd_ = 0;
}

// adu points into the inbox, so both frames are copied out before exchange() consumes it. The
// result shares the member buffers; if a caller still holds earlier ones, Qt's implicit sharing
// makes the writes here go to new memory.
ModbusTcpResult ModbusTcpConnection::reply(const char *adu, int pduBytes, quint8 unitId)
{
    ModbusTcpResult result;
    result.kind = ModbusTcpResult::Reply;
    mbap::RebuildRtuReplyInto(unitId, adu + mbap::PduOffset, pduBytes, &rtuReply_);
    wireReply_.resize(mbap::HeaderBytes + pduBytes);
    std::memcpy(wireReply_.data(), adu, size_t(mbap::HeaderBytes + pduBytes));
    result.rtuReply = rtuReply_;
    result.wireReply = wireReply_;
    return result;
}

ModbusTcpResult ModbusTcpConnection::exchange(const QByteArray &rtuRequest, qint64 timeoutUs)
{
    return exchange(rtuRequest.constData(), int(rtuRequest.size()), timeoutUs);
}

ModbusTcpResult ModbusTcpConnection::exchange(const char *rtuRequest, int size, qint64 timeoutUs)
{
    // Advances even when the request is refused or cannot be sent, so no id comes back until the
    // 16-bit counter wraps from 65535 to 0.
    const quint16 transactionId = nextTransactionId_++;
    const QString refusal = mbap::EncodeRequestInto(rtuRequest, size, transactionId, &lastRequest_);
    if (!refusal.isEmpty())
        return refuse(refusal);
    const quint8 unitId = quint8(lastRequest_[mbap::UnitIdOffset]);
    if (fd_ < 0) {
        QString reason;
        if (!reopenIfDue(&reason)) {
            ModbusTcpResult result;
            result.kind = ModbusTcpResult::ConnectionLost;
            result.reason = reason;
            return result;
        }
    }
    if (resynchronise_) {
        // Has to come before the send: afterwards it could throw away the reply to this very
        // request.
        discardPending();
        resynchronise_ = false;
    }
    // An hour is past any reply timeout a user means; the bound keeps the
    // deadline sum from overflowing whatever is passed in.
    constexpr qint64 LongestTimeoutUs = qint64(3600) * 1000000;
    // Counted from after any reconnection, so connecting takes nothing from the reply's time,
    // while sending does. This is the socket's clock, not clock_, which serves the back-off.
    const qint64 deadlineUs = tcp::SteadyUs() + qBound(qint64(0), timeoutUs, LongestTimeoutUs);
    if (!sendAll(lastRequest_))
        return lose(lastError_);

    const quint8 function = quint8(lastRequest_[mbap::PduOffset]);
    // Replies already buffered (late ones to earlier requests) are looked at
    // before anything is read.
    bool justSent = inboxEnd_ == inboxStart_;
    for (;;) {
        int buffered = 0;
        const ReadOutcome headerRead = fill(mbap::HeaderBytes, deadlineUs, justSent, &buffered);
        justSent = false;
        if (headerRead == ReadOutcome::Closed)
            return lose(lastError_);
        if (headerRead == ReadOutcome::Timeout) {
            // Silence leaves the stream intact, so it is a plain Timeout; part of a header means
            // the frame boundary is lost.
            if (buffered == 0)
                return ModbusTcpResult{};
            return refuse(QStringLiteral("reply stopped after %1 of the %2 MBAP header bytes")
                              .arg(buffered)
                              .arg(mbap::HeaderBytes));
        }
        const mbap::Header header = mbap::ParseHeader(inbox());
        const mbap::HeaderJudgement judgement = mbap::JudgeHeader(header, transactionId, unitId);
        if (judgement.verdict == mbap::Verdict::Refuse)
            return refuse(judgement.reason);

        // The length is within 2..254 here, so the ADU fits the inbox.
        const int pduBytes = header.pduBytes();
        // Example: a reply with two registers has length 7, so 6 PDU bytes (function, byte count,
        // 4 data bytes) and an ADU of 13.
        const int aduBytes = mbap::HeaderBytes + pduBytes;
        // A stale reply is read in full as well, or the rest of it would be taken for the next
        // header. The deadline stays the same, so a run of stale replies cannot stretch the wait.
        const ReadOutcome pduRead = fill(aduBytes, deadlineUs, false, &buffered);
        if (pduRead == ReadOutcome::Closed)
            return lose(lastError_);
        if (pduRead == ReadOutcome::Timeout)
            return refuse(
                QStringLiteral(
                    "reply truncated: the MBAP length announces %1 PDU bytes, %2 arrived in time")
                    .arg(pduBytes)
                    .arg(buffered - mbap::HeaderBytes));
        const char *adu = inbox();
        if (judgement.verdict == mbap::Verdict::Stale) {
            ++stats_.stale;
            stats_.staleBytes += aduBytes;
            consume(aduBytes);
            continue;
        }
        const QString unsound = mbap::CheckPdu(adu + mbap::PduOffset, pduBytes, function);
        if (!unsound.isEmpty())
            return refuse(unsound);
        ModbusTcpResult result = reply(adu, pduBytes, unitId);
        consume(aduBytes);
        return result;
    }
}
