// Character and silence times of a serial line.
#include "sim/line_timing.h"

namespace orvexsim {

namespace {

constexpr int StartBits = 1;
constexpr int DataBits = 8;
constexpr std::int64_t NsPerSecond = 1000000000;
// Characters of the two silences, kept as tenths so the sums stay integral.
constexpr std::int64_t FrameEndTenths = 35;
constexpr std::int64_t InnerGapTenths = 15;
constexpr std::int64_t Tenths = 10;
// Above this speed the silences are fixed times (see the header).
constexpr int FixedSilenceAboveBaud = 19200;
constexpr std::int64_t FixedFrameEndNs = 1750000;
constexpr std::int64_t FixedInnerGapNs = 750000;
constexpr int MaxStopBits = 2;

} // namespace

int LineTiming::bitsPerCharacter() const
{
    return StartBits + DataBits + (parity == Parity::None ? 0 : 1) + stopBits;
}

std::int64_t LineTiming::charactersNs(std::int64_t count) const
{
    // Rounded up: a line never carries a character sooner than its bits allow.
    const std::int64_t bits = count * bitsPerCharacter();
    return (bits * NsPerSecond + baud - 1) / baud;
}

std::int64_t LineTiming::characterNs() const
{
    return charactersNs(1);
}

std::int64_t LineTiming::frameEndSilenceNs() const
{
    if (baud > FixedSilenceAboveBaud)
        return FixedFrameEndNs;
    return charactersNs(FrameEndTenths) / Tenths;
}

std::int64_t LineTiming::innerGapLimitNs() const
{
    if (baud > FixedSilenceAboveBaud)
        return FixedInnerGapNs;
    return charactersNs(InnerGapTenths) / Tenths;
}

bool LineTiming::valid() const
{
    return baud > 0 && stopBits >= 1 && stopBits <= MaxStopBits;
}

std::int64_t ExchangeWireNs(const LineTiming &timing, int requestBytes, int replyBytes,
                            std::int64_t turnaroundNs)
{
    return timing.charactersNs(requestBytes) + timing.frameEndSilenceNs() + turnaroundNs +
           timing.charactersNs(replyBytes) + timing.frameEndSilenceNs();
}

bool ParseParity(const QString &text, Parity *parity)
{
    const QString letter = text.trimmed().toUpper();
    if (letter == QLatin1String("N"))
        *parity = Parity::None;
    else if (letter == QLatin1String("E"))
        *parity = Parity::Even;
    else if (letter == QLatin1String("O"))
        *parity = Parity::Odd;
    else
        return false;
    return true;
}

} // namespace orvexsim
