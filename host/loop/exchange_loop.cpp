#include "loop/exchange_loop.h"

#include "modbus/frame_meaning.h"
#include "modbus/result_codes.h"
#include "modbus/rtu_crc.h"

namespace {

// A sound exception reply of the station asked, to the function asked.
bool IsExceptionAnswer(const TransportRequest &request, const QByteArray &reply, int received)
{
    if (request.size <= RtuField::Function || received > reply.size() ||
        ExceptionCode(reply.constData(), received) < 0)
        return false;
    const quint8 function = quint8(reply[RtuField::Function]) & quint8(~ExceptionFlag);
    return reply[RtuField::Station] == request.bytes[RtuField::Station] &&
           function == quint8(request.bytes[RtuField::Function]);
}

// The reply a device sends to a write: the request's station, function,
// address and quantity (or value) closed by a CRC, of the length the driver
// expects. The driver judges a write's reply by that length and the CRC
// alone, so under the sum framing, whose request is no Modbus frame, the
// same bytes are taken too. A broadcast expects none.
void AcknowledgementOf(const CommFrame &frame, QByteArray *ack)
{
    ack->clear();
    const int expected = frame.expectedReplyLength;
    if (expected <= RtuLength::Crc)
        return;
    const int head = expected - RtuLength::Crc;
    const int copied = qMin(head, qMin(frame.requestLength, int(frame.request.size())));
    ack->append(frame.request.constData(), copied);
    ack->append(head - copied, '\0');
    AppendCrc(*ack);
}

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

ReplyKind ClassifyReply(const char *reply, int received, int expected, bool driverAccepted,
                        int *exceptionCode)
{
    *exceptionCode = -1;
    if (expected == 0 && received == 0)
        return ReplyKind::Broadcast;
    if (received == 0)
        return ReplyKind::Timeout;
    *exceptionCode = ExceptionCode(reply, received);
    if (*exceptionCode >= 0)
        return ReplyKind::Exception;
    if (expected >= 0 && received != expected)
        return ReplyKind::WrongLength;
    // The driver's CRC covers all but the last two bytes; a sound reply also
    // needs at least one byte before them.
    const bool sound = driverAccepted ? received > RtuLength::Crc : HasGoodCrc(reply, received);
    return sound ? ReplyKind::Good : ReplyKind::CrcFailure;
}

QString ReplyKindText(ReplyKind kind, int exceptionCode)
{
    switch (kind) {
    case ReplyKind::Good:
        return QStringLiteral("ok");
    case ReplyKind::Broadcast:
        return QStringLiteral("broadcast");
    case ReplyKind::Timeout:
        return QStringLiteral("timeout");
    case ReplyKind::WrongLength:
        return QStringLiteral("wrong length");
    case ReplyKind::CrcFailure:
        return QStringLiteral("CRC failure");
    case ReplyKind::Exception:
        return QStringLiteral("exception %1 (%2)")
            .arg(exceptionCode)
            .arg(ExceptionName(exceptionCode));
    case ReplyKind::LineFailure:
        return QStringLiteral("line failure");
    case ReplyKind::Withdrawn:
        return QStringLiteral("withdrawn: given up while the line was down, never sent");
    }
    return QString();
}

QString ReplyText(const ExchangeRecord &r)
{
    const QString text = ReplyKindText(r.kind, r.exceptionCode);
    return r.kind == ReplyKind::Exception
               ? QStringLiteral("%1 from station %2").arg(text).arg(r.frame.station)
               : text;
}

QString FailureText(const ExchangeRecord &r)
{
    if (r.kind == ReplyKind::Withdrawn)
        return QStringLiteral("ended in the host without the wire");
    if (r.kind != ReplyKind::Exception)
        return DescribeResult(r.resultCode);
    return ClassifyResult(r.resultCode).kind == ResultClass::GivenUp
               ? ReplyText(r) + QStringLiteral(", given up")
               : ReplyText(r);
}

ExchangeLoop::ExchangeLoop(const DriverApi &api, Transport &transport, Clock &clock,
                           qint64 idleSleepUs)
    : api_(api), transport_(transport), clock_(clock), idleSleepUs_(idleSleepUs)
{
}

ExchangeLoop::ExchangeLoop(const DriverApi &api, Line &line, Clock &clock,
                           const ExchangeSettings &settings)
    : api_(api), ownTransport_(std::make_unique<RtuTransport>(line, clock, settings)),
      transport_(*ownTransport_), clock_(clock), idleSleepUs_(settings.idleSleepUs)
{
}

QString ExchangeLoop::lineError() const
{
    return transport_.errorText();
}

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
    if (lastTurnIdle_)
        clock_.sleepUs(idleSleepUs_);
    lastTurnIdle_ = true;
    return false;
}

// The gate held the station back: the driver hears "nothing received".
void ExchangeLoop::skip(ExchangeRecord *record)
{
    reply_ = TransportReply();
    reply_.bytes = &emptyReply_;
    reply_.sentUs = reply_.doneUs = clock_.nowUs();
    record->skipped = true;
}

// A withdrawn write: the driver takes the host's acknowledgement, the views
// see nothing sent and nothing received.
void ExchangeLoop::endInHost(const CommFrame &frame, ExchangeRecord *record)
{
    AcknowledgementOf(frame, &acknowledgement_);
    lineFailed_ = false;
    record->sentUs = record->doneUs = clock_.nowUs();
    record->reply = &emptyReply_;
    record->received = 0;
    record->skipped = true;
    record->kind = ReplyKind::Withdrawn;
    record->result = api_.DataCom(acknowledgement_, qint32(acknowledgement_.size()));
    record->resultCode = record->result ? record->result->resultCode : 0;
    lastFailed_ = ClassifyResult(record->resultCode).kind == ResultClass::Retry;
    if (!lastFailed_)
        withdrawal_->ended(record->frame);
}

void ExchangeLoop::exchange(const CommFrame &frame, ExchangeRecord *record)
{
    record->frame = FrameFacts::Of(frame);
    record->resent = lastFailed_;
    const TransportRequest request = RequestOf(frame);
    record->request = request.bytes;
    record->frame.requestLength = request.size;
    if (withdrawal_ && withdrawal_->withdrawn(record->frame))
        return endInHost(frame, record);

    if (gate_ && !gate_->admit(record->frame))
        skip(record);
    else
        transport_.exchange(request, &reply_);
    lineFailed_ = reply_.verdict == TransportVerdict::LineError;
    record->sentUs = reply_.sentUs;
    record->doneUs = reply_.doneUs;
    record->staleBytes = reply_.staleBytes;
    record->echoMismatch = reply_.echoMismatch;
    record->reply = reply_.bytes;
    record->received = reply_.received;
    record->deviceRequest = reply_.rewritten;
    record->wireRequest = reply_.wireRequest;
    record->wireReply = reply_.wireReply;
    record->deviceReply = reply_.deviceReply;
    record->wirePairs = reply_.wirePairs;
    record->missingBits = reply_.missingBits;
    record->exceptionCode = -1;

    // An exception reply is the station's answer: the same request would get
    // the same one again. The driver, told its retries are spent, gives the
    // exchange up on this reply.
    if (retries_ && !lineFailed_ && !record->skipped &&
        IsExceptionAnswer(request, *reply_.bytes, reply_.received))
        retries_->failureCount = retries_->retryLimit;
    record->result = api_.DataCom(*reply_.bytes, reply_.received);
    record->resultCode = record->result ? record->result->resultCode : 0;
    const ResultClass verdict = ClassifyResult(record->resultCode).kind;
    lastFailed_ = verdict == ResultClass::Retry;
    record->kind = lineFailed_ ? ReplyKind::LineFailure
                               : ClassifyReply(reply_.bytes->constData(), reply_.received,
                                               request.expectedLength, verdict == ResultClass::Good,
                                               &record->exceptionCode);
}
