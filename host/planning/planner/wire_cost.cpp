/*
 * Turns the byte counts of a read into time on the line. ExchangeTicks adds characters, silences
 * and turnaround in one integer unit, which the planner compares and PriceBlocks sums. It does not
 * check the cost model itself, so callers ask problem() first.
 */
#include "planning/planner/wire_cost.h"

#include "modbus/modbus_codes.h"
#include "units/time_units.h"

namespace orvex {
namespace planner {

namespace {

constexpr int RtuReadRequestBytes = RtuLength::FixedRequest;
constexpr int SumReadRequestBytes = 22;
// Up to this rate t3.5 is 3.5 characters; above it a fixed 1 750 us.
constexpr int CharacterSilenceUpToBaud = 19200;
constexpr qint64 FixedSilenceUs = 1750;
// 3.5 characters, in half characters: ticks are half-baud-scaled.
constexpr qint64 SilenceHalfCharacters = 7;
constexpr int FramesPerExchange = 2;

// Ticks of t3.5: 3.5 x bits/character / baud s = 7 x bits/character x 10^6
// ticks of 1 / (2 baud) us.
qint64 SilenceTicks(const CostModel &cost)
{
    // At 9600 baud and 11 bits per character: 7 x 11 x 10^6 = 77 000 000 ticks, about 4010 us.
    if (cost.baud <= CharacterSilenceUpToBaud)
        return SilenceHalfCharacters * cost.bitsPerCharacter() * MicrosecondsPerSecond;
    return FixedSilenceUs * 2 * qint64(cost.baud);
}

} // namespace

int ReadRequestBytes(Framing framing)
{
    return framing == CrcFraming ? RtuReadRequestBytes : SumReadRequestBytes;
}

int ReadReplyBytes(int area, int count)
{
    const int data = IsBitArea(area) ? count : count * BytesPerWord;
    return RtuLength::ReadReplyHead + data + RtuLength::Crc;
}

qint64 ExchangeTicks(const CostModel &cost, int station, int area, int count)
{
    const qint64 bytes = ReadRequestBytes(cost.framing) + ReadReplyBytes(area, count);
    // A bit lasts 2 x 10^6 ticks at any baud rate, so baud enters only through the times fixed in
    // microseconds.
    const qint64 characters = bytes * cost.bitsPerCharacter() * 2 * MicrosecondsPerSecond;
    // The planner's PriceOf prices counts 0 and 1 and extends them as a straight line, so these
    // terms must not depend on count.
    return characters + FramesPerExchange * SilenceTicks(cost) +
           cost.turnaroundUs(station) * 2 * qint64(cost.baud);
}

double TicksToUs(qint64 ticks, int baud)
{
    return baud > 0 ? double(ticks) / (2.0 * double(baud)) : 0.0;
}

PlanFigures PriceBlocks(const QList<Block> &blocks, const CostModel &cost)
{
    PlanFigures figures;
    if (!cost.problem().isEmpty())
        return figures;
    qint64 ticks = 0;
    for (const Block &b : blocks) {
        ++figures.requests;
        figures.wireBytes += ReadRequestBytes(cost.framing) + ReadReplyBytes(b.area, b.count);
        // Summed as integers and converted once, so no rounding builds up over the blocks.
        ticks += ExchangeTicks(cost, b.station, b.area, b.count);
    }
    figures.wireTimeUs = TicksToUs(ticks, cost.baud);
    return figures;
}

} // namespace planner
} // namespace orvex
