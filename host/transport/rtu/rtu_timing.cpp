#include "transport/rtu/rtu_timing.h"

#include "line/line.h"
#include "modbus/frame_meaning.h"

namespace {
// Quotient of two positive numbers, rounded to the nearest whole number.
qint64 RoundDiv(qint64 a, qint64 b)
{
    return (a + b / 2) / b;
}
// 3.5 characters of 11 bits: 38.5 bits, written as 77 half bits.
constexpr qint64 SilenceHalfBits = 77;
} // namespace

qint64 CharacterTimeUs(int baud)
{
    return WireTimeUs(1, baud);
}

qint64 ShortestCharacterTimeUs(int baud)
{
    constexpr qint64 ShortestCharacterBits = 10;
    return ShortestCharacterBits * MicrosecondsPerSecond / qint64(baud);
}

qint64 FrameSilenceUs(int baud)
{
    if (baud > FixedSilenceAboveBaud)
        return FixedSilenceUs;
    return RoundDiv(SilenceHalfBits * MicrosecondsPerSecond, 2 * qint64(baud));
}

qint64 WireTimeUs(qint64 bytes, int baud)
{
    return RoundDiv(bytes * BitsPerCharacter * MicrosecondsPerSecond, qint64(baud));
}

namespace {

// Bytes of the reply still to come once some are in: a reply whose function
// byte says exception is complete at its fixed length, and until that byte
// is in, the reply may be one.
int BytesStillDue(const char *buffer, int received, int expected)
{
    int whole = qMin(expected, RtuLength::Exception);
    if (received > RtuField::Function)
        whole =
            quint8(buffer[RtuField::Function]) & ExceptionFlag ? RtuLength::Exception : expected;
    return qMax(0, whole - received);
}

} // namespace

ReplyRead ReadReply(Line &line, Clock &clock, char *buffer, int expected, const ReplyTiming &timing)
{
    ReplyRead read;
    const qint64 deadline = clock.nowUs() + timing.responseTimeoutUs;
    while (read.received < expected) {
        // The bytes still due are on their way: sleep while they cross the
        // wire, then take them in one read.
        if (read.received > 0 && timing.characterUs > 0)
            clock.sleepUs(BytesStillDue(buffer, read.received, expected) * timing.characterUs);
        // Before the first byte the response timeout runs; after it, a pause
        // longer than the inter-character time ends the reply.
        const qint64 wait = read.received == 0 ? deadline - clock.nowUs() : timing.interCharacterUs;
        if (wait <= 0)
            break;
        const int n = line.receive(buffer + read.received, expected - read.received, wait);
        if (n < 0) {
            read.lineFailed = true;
            break;
        }
        if (n == 0)
            break;
        read.received += n;
        if (ExceptionCode(buffer, read.received) >= 0)
            break; // a complete exception reply: nothing more is coming
    }
    return read;
}

LinePacer::LinePacer(Clock &clock, int baud, qint64 silenceUs)
    : clock_(clock), baud_(baud), silenceUs_(silenceUs < 0 ? FrameSilenceUs(baud) : silenceUs),
      quietSinceUs_(clock.nowUs() - silenceUs_)
{
}

void LinePacer::waitForSilence()
{
    const qint64 wait = quietSinceUs_ + silenceUs_ - clock_.nowUs();
    if (wait > 0)
        clock_.sleepUs(wait);
}

void LinePacer::requestSent(int bytes)
{
    quietSinceUs_ = clock_.nowUs() + wireTimeUs(bytes);
}

void LinePacer::replyReceived()
{
    quietSinceUs_ = clock_.nowUs();
}
