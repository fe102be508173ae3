/*
 * Carries one driver request over the line and back. turn() calls step(), which takes a frame from
 * ComCommunication and passes it to exchange(); that sends it, gathers the answer in reply_, gives
 * it to DataCom and completes the record. The record's reply points at reply_ itself, so it must
 * be used before the next exchange overwrites the buffer and while the loop lives.
 */
#include "exchange_loop.h"

#include "frame_meaning.h"
#include "line.h"
#include "result_codes.h"
#include "rtu_crc.h"

#include <cstring>

namespace {
// Largest Modbus RTU frame (Modbus over Serial Line V1.02, 2.5.1); a frame
// whose expected length the driver leaves open (-1) is read up to this.
constexpr int MaxRtuFrame = 256;
constexpr int CrcBytes = 2;
} // namespace

FrameFacts FrameFacts::Of(const CommFrame &frame)
{
    FrameFacts f;
    f.station = frame.item.station;
    f.area = frame.item.area;
    f.address = frame.item.address;
    f.count = frame.item.count;
    f.direction = frame.item.direction;
    f.hostKey = frame.item.hostKey;
    f.hostSubKey = frame.item.hostSubKey;
    f.requestLength = frame.requestLength;
    f.expectedLength = frame.expectedReplyLength;
    return f;
}

ReplyKind ClassifyReply(const char *reply, int received, int expected, bool driverAccepted, int *exceptionCode)
{
    *exceptionCode = -1;
    // Silence is the normal end of a broadcast, so this test must come before the timeout's, which
    // would match too.
    if (expected == 0 && received == 0)
        return ReplyKind::Broadcast;
    if (received == 0)
        return ReplyKind::Timeout;
    *exceptionCode = ExceptionCode(reply, received);
    // An exception reply is five bytes long. Where 8 are expected, the length check below would
    // call it WrongLength, so it has to be recognised first.
    if (*exceptionCode >= 0)
        return ReplyKind::Exception;
    // A negative expected length leaves the length open; the checksum alone then decides.
    if (expected >= 0 && received != expected)
        return ReplyKind::WrongLength;
    // The driver's CRC covers all but the last two bytes; a sound reply also
    // needs at least one byte before them.
    const bool sound = driverAccepted ? received > CrcBytes : HasGoodCrc(reply, received);
    return sound ? ReplyKind::Good : ReplyKind::CrcFailure;
}

QString ReplyKindText(ReplyKind kind, int exceptionCode)
{
    switch (kind) {
    case ReplyKind::Good: return QStringLiteral("ok");
    case ReplyKind::Broadcast: return QStringLiteral("broadcast");
    case ReplyKind::Timeout: return QStringLiteral("timeout");
    case ReplyKind::WrongLength: return QStringLiteral("wrong length");
    case ReplyKind::CrcFailure: return QStringLiteral("CRC failure");
    case ReplyKind::Exception:
        return QStringLiteral("exception %1 %2").arg(exceptionCode).arg(ExceptionName(exceptionCode));
    case ReplyKind::LineFailure: return QStringLiteral("line failure");
    }
    return QString();
}

ExchangeLoop::ExchangeLoop(const DriverApi &api, Line &line, Clock &clock, const ExchangeSettings &settings)
    : api_(api), line_(line), clock_(clock), settings_(settings), pacer_(clock, settings.baud, settings.silenceUs)
{
    // Reserving makes QByteArray keep this capacity when exchange() shrinks the buffer, even to 0
    // bytes after a timeout.
    reply_.reserve(MaxRtuFrame);
    echo_.reserve(MaxRtuFrame);
}

QString ExchangeLoop::lineError() const { return line_.errorText(); }

bool ExchangeLoop::step(ExchangeRecord *record)
{
    const CommFrame *frame = api_.ComCommunication();
    if (!frame)
        return false;
    exchange(*frame, record);
    return true;
}

bool ExchangeLoop::turn(ExchangeRecord *record)
{
    if (step(record)) {
        lastTurnIdle_ = false;
        return true;
    }
    // The flag still tells of the turn before, so it is tested before being set below.
    if (lastTurnIdle_)
        clock_.sleepUs(settings_.idleSleepUs);
    lastTurnIdle_ = true;
    return false;
}

int ExchangeLoop::readEcho(const CommFrame &frame, bool *mismatch)
{
    const int size = frame.requestLength;
    echo_.resize(size);
    const ReplyRead read = ReadReply(line_, clock_, echo_.data(), size, settings_.timing);
    // A failure kept here makes exchange() skip the wait for the reply.
    lineFailed_ = lineFailed_ || read.lineFailed;
    *mismatch = read.received != size || std::memcmp(echo_.constData(), frame.request.constData(), size_t(size)) != 0;
    return read.received;
}

void ExchangeLoop::exchange(const CommFrame &frame, ExchangeRecord *record)
{
    record->frame = FrameFacts::Of(frame);
    record->request = frame.request; // shared, not copied
    // Taken from the verdict on the previous exchange, not from comparing frames; lastFailed_ is
    // renewed only after DataCom.
    record->resent = lastFailed_;
    // Never send past the bytes the frame holds, whatever its length field says.
    const int requestSize = qBound(0, frame.requestLength, int(frame.request.size()));
    // The record shows the length offered to the line: a length field of 12 with 8 bytes held
    // gives 8, a negative one 0.
    record->frame.requestLength = requestSize;

    // Waiting comes before discarding, so that late bytes arriving during the silence are dropped
    // as well.
    pacer_.waitForSilence();
    record->staleBytes = line_.discardInput();
    // Plain assignment clears a failure left by the exchange before.
    lineFailed_ = !line_.send(frame.request.constData(), requestSize);
    record->sentUs = clock_.nowUs();
    pacer_.requestSent(requestSize);
    record->echoMismatch = false;
    // A mismatch is only recorded; the reply is still read.
    if (settings_.echo && !lineFailed_)
        readEcho(frame, &record->echoMismatch);

    // Copied now because ClassifyReply needs it after DataCom, when the frame may be gone.
    const int expected = frame.expectedReplyLength;
    int received = 0;
    // The buffer's size is also the limit given to ReadReply: 8 expected gives 8, and -1 gives
    // 256.
    reply_.resize(expected < 0 ? MaxRtuFrame : expected);
    if (lineFailed_) {
        received = 0;
    } else if (expected == 0) {
        // A broadcast gets no reply; the stations need the turnaround time to
        // act on it before the next request reaches them.
        clock_.sleepUs(pacer_.wireTimeUs(requestSize) + settings_.turnaroundUs);
    } else {
        const ReplyRead read = ReadReply(line_, clock_, reply_.data(), int(reply_.size()), settings_.timing);
        lineFailed_ = read.lineFailed;
        received = read.received;
        if (received > 0)
            pacer_.replyReceived();
    }
    reply_.resize(received);
    record->doneUs = clock_.nowUs();
    record->exceptionCode = -1;
    record->reply = &reply_;
    record->received = received;

    // Called after a timeout or a failed send too, with received 0, so the driver learns how each
    // exchange ended.
    record->result = api_.DataCom(reply_, received);
    record->resultCode = record->result ? record->result->resultCode : 0;
    const ResultClass verdict = ClassifyResult(record->resultCode).kind;
    lastFailed_ = verdict == ResultClass::Retry;
    // A line failure outranks whatever the bytes look like; exceptionCode then stays -1.
    record->kind = lineFailed_ ? ReplyKind::LineFailure
                               : ClassifyReply(reply_.constData(), received, expected, verdict == ResultClass::Good,
                                               &record->exceptionCode);
}
