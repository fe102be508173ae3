#include "transport/mbap/modbus_tcp_connection.h"

#include "transport/mbap/mbap_codec.h"
#include "transport/mbap/tcp_socket.h"

#include <algorithm>
#include <chrono>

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

ModbusTcpConnection::ModbusTcpConnection(ModbusTcpSettings settings, MonotonicMs clock)
    : settings_(std::move(settings)), clock_(clock ? std::move(clock) : MonotonicMs(SteadyMs)),
      backoffMs_(settings_.firstBackoffMs)
{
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
    fd_ = -1;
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
    const bool reconnecting = everConnected_;
    QString error;
    if (!connect(&error)) {
        lastError_ = error;
        nextAttemptMs_ = now + backoffMs_;
        *reason = QStringLiteral("%1; next attempt in %2").arg(error, InSeconds(backoffMs_));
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

void ModbusTcpConnection::discardPending()
{
    if (fd_ >= 0)
        tcp::DiscardPending(fd_);
}

bool ModbusTcpConnection::sendAll(const QByteArray &data)
{
    return tcp::SendAll(fd_, data.constData(), int(data.size()), settings_.connectTimeoutMs,
                        &lastError_);
}

ModbusTcpConnection::ReadOutcome ModbusTcpConnection::readExactly(char *buffer, int size,
                                                                  qint64 deadlineUs, int *received)
{
    *received = 0;
    while (*received < size) {
        const int got =
            tcp::ReceiveSome(fd_, buffer + *received, size - *received, deadlineUs, &lastError_);
        if (got == 0)
            return ReadOutcome::Timeout;
        if (got < 0)
            return ReadOutcome::Closed;
        *received += got;
    }
    return ReadOutcome::Complete;
}

ModbusTcpResult ModbusTcpConnection::exchange(const QByteArray &rtuRequest, qint64 timeoutUs)
{
    const quint16 transactionId = nextTransactionId_++;
    const mbap::Request request = mbap::EncodeRequest(rtuRequest, transactionId);
    lastRequest_ = request.adu;
    if (request.adu.isEmpty())
        return refuse(request.refusal);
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
        discardPending();
        resynchronise_ = false;
    }
    // An hour is past any reply timeout a user means; the bound keeps the
    // deadline sum from overflowing whatever is passed in.
    constexpr qint64 LongestTimeoutUs = qint64(3600) * 1000000;
    const qint64 deadlineUs = tcp::SteadyUs() + qBound(qint64(0), timeoutUs, LongestTimeoutUs);
    if (!sendAll(request.adu))
        return lose(lastError_);

    const quint8 function = quint8(request.adu[mbap::PduOffset]);
    for (;;) {
        char headerBytes[mbap::HeaderBytes];
        int received = 0;
        const ReadOutcome headerRead =
            readExactly(headerBytes, mbap::HeaderBytes, deadlineUs, &received);
        if (headerRead == ReadOutcome::Closed)
            return lose(lastError_);
        if (headerRead == ReadOutcome::Timeout) {
            if (received == 0)
                return ModbusTcpResult{};
            return refuse(QStringLiteral("reply stopped after %1 of the %2 MBAP header bytes")
                              .arg(received)
                              .arg(mbap::HeaderBytes));
        }
        const mbap::Header header = mbap::ParseHeader(headerBytes);
        const mbap::HeaderJudgement judgement =
            mbap::JudgeHeader(header, transactionId, request.unitId);
        if (judgement.verdict == mbap::Verdict::Refuse)
            return refuse(judgement.reason);

        // The length is within 2..254 here, so the PDU fits what a frame can hold.
        QByteArray pdu(header.pduBytes(), Qt::Uninitialized);
        const ReadOutcome pduRead = readExactly(pdu.data(), int(pdu.size()), deadlineUs, &received);
        if (pduRead == ReadOutcome::Closed)
            return lose(lastError_);
        if (pduRead == ReadOutcome::Timeout)
            return refuse(
                QStringLiteral(
                    "reply truncated: the MBAP length announces %1 PDU bytes, %2 arrived in time")
                    .arg(pdu.size())
                    .arg(received));
        if (judgement.verdict == mbap::Verdict::Stale) {
            ++stats_.stale;
            stats_.staleBytes += mbap::HeaderBytes + pdu.size();
            continue;
        }
        const QString unsound = mbap::CheckPdu(pdu, function);
        if (!unsound.isEmpty())
            return refuse(unsound);
        ModbusTcpResult result;
        result.kind = ModbusTcpResult::Reply;
        result.rtuReply = mbap::RebuildRtuReply(request.unitId, pdu);
        result.wireReply = QByteArray(headerBytes, mbap::HeaderBytes) + pdu;
        return result;
    }
}
