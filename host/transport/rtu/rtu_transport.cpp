/*
 * Runs one request and its reply over a byte line, with exchange() setting the order: silence,
 * input discarded, send, echo if configured, then the turnaround of a broadcast or the reply.
 * readOwnReply() filters out frames that belong to other exchanges, and drain() empties the line
 * after a timeout. The steps share lineFailed_, which the send sets afresh, and reply_, the buffer
 * the caller's result points into. The pacer has to hear of what was sent and received, because
 * the silence before the next request is counted from there.
 */
#include "transport/rtu/rtu_transport.h"

#include "line/line.h"
#include "transport/rtu/reply_match.h"

#include <cstring>

// The line and the clock are held by reference and must outlive the transport; the settings are
// copied.
RtuTransport::RtuTransport(Line &line, Clock &clock, const RtuSettings &settings)
    : line_(line), clock_(clock), settings_(settings),
      pacer_(clock, settings.baud, settings.silenceUs)
{
    // Reserved once, so that resizing up to 256 bytes in an exchange need not allocate.
    reply_.reserve(MaxRtuFrame);
    echo_.reserve(MaxRtuFrame);
}

QString RtuTransport::errorText() const
{
    return line_.errorText();
}

// True when the echo read back differs from the request.
bool RtuTransport::readEcho(const TransportRequest &request)
{
    const int size = request.size;
    echo_.resize(size);
    // The echo is read under the reply's timing. If it stops short it counts as a mismatch, even
    // when the bytes that came are right.
    const ReplyRead read = ReadReply(line_, clock_, echo_.data(), size, settings_.timing);
    // A line that breaks here makes exchange() skip the reply and report LineError.
    lineFailed_ = lineFailed_ || read.lineFailed;
    return read.received != size ||
           std::memcmp(echo_.constData(), request.bytes.constData(), size_t(size)) != 0;
}

// Reads until a reply that belongs to the request is in or the response
// timeout is over; frames that belong elsewhere count as stale bytes.
ReplyRead RtuTransport::readOwnReply(const TransportRequest &request, TransportReply *reply)
{
    // Fixed once, so foreign frames cannot stretch the wait: with a timeout of 1000 ms and a stray
    // frame in at 300 ms, the next read waits at most 700 ms for its first byte.
    const qint64 deadline = clock_.nowUs() + settings_.timing.responseTimeoutUs;
    ReplyTiming timing = settings_.timing;
    for (;;) {
        const ReplyRead read = ReadReply(line_, clock_, reply_.data(), int(reply_.size()), timing);
        if (read.lineFailed || read.received == 0 ||
            ReplyBelongsTo(request.bytes.constData(), request.size, reply_.constData(),
                           read.received))
            return read;
        // The next read overwrites reply_ from its start, so the foreign bytes survive only in
        // this count.
        reply->staleBytes += read.received;
        timing.responseTimeoutUs = deadline - clock_.nowUs();
        // No bytes and no line failure: exchange() turns this into Timeout.
        if (timing.responseTimeoutUs <= 0)
            return ReplyRead();
    }
}

// Drops whatever arrives within us; returns the bytes dropped.
int RtuTransport::drain(qint64 us)
{
    int dropped = 0;
    const qint64 until = clock_.nowUs() + us;
    char scratch[MaxRtuFrame];
    // The window is measured against a fixed end, so arriving bytes do not lengthen it.
    for (qint64 left = us; left > 0; left = until - clock_.nowUs()) {
        const int n = line_.receive(scratch, int(sizeof scratch), left);
        if (n <= 0) {
            lineFailed_ = lineFailed_ || n < 0;
            break;
        }
        dropped += n;
    }
    return dropped;
}

void RtuTransport::exchange(const TransportRequest &request, TransportReply *reply)
{
    // Comes before the discard, so that bytes arriving during the silence are dropped too.
    pacer_.waitForSilence();
    reply->staleBytes = line_.discardInput();
    lineFailed_ = !line_.send(request.bytes.constData(), request.size);
    reply->sentUs = clock_.nowUs();
    // Adds the wire time to now: 8 bytes at 9600 baud take 9167 us, and the silence starts after
    // them.
    pacer_.requestSent(request.size);
    // A mismatch is only reported; the reply is still read.
    reply->echoMismatch = settings_.echo && !lineFailed_ && readEcho(request);

    const int expected = request.expectedLength;
    int received = 0;
    // An open length (-1) offers room for 256 bytes, and the gap after the last byte then ends the
    // reply.
    reply_.resize(expected < 0 ? MaxRtuFrame : expected);
    if (lineFailed_) {
        reply->verdict = TransportVerdict::LineError;
    } else if (expected == 0) {
        // A broadcast gets no reply; the stations need the turnaround time to
        // act on it before the next request reaches them.
        clock_.sleepUs(pacer_.wireTimeUs(request.size) + settings_.turnaroundUs);
        reply->verdict = TransportVerdict::NoReplyDue;
    } else {
        const ReplyRead read = readOwnReply(request, reply);
        lineFailed_ = read.lineFailed;
        received = read.received;
        // After a timeout the quiet time still counts from the end of the request.
        if (received > 0)
            pacer_.replyReceived();
        // A failure outranks bytes: a line that breaks in the middle of a reply gives LineError,
        // with the bytes so far kept.
        reply->verdict = lineFailed_    ? TransportVerdict::LineError
                         : received > 0 ? TransportVerdict::Replied
                                        : TransportVerdict::Timeout;
    }
    reply_.resize(received);
    // Taken before the drain, so the guard time does not count as part of the exchange.
    reply->doneUs = clock_.nowUs();
    if (reply->verdict == TransportVerdict::Timeout && settings_.lateGuardUs > 0)
        reply->staleBytes += drain(settings_.lateGuardUs);
    reply->bytes = &reply_;
    reply->received = received;
}
