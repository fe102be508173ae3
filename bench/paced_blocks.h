// What the paced-line rows poll, so every client of those rows (libmodbus's
// here, the driver's beside it) reads the same blocks from the same line and
// their wire times are computed one way.
//
// The line is the simulated PLC's paced line (sim/paced_line.h), 8N1, with
// the default 2 ms turnaround per station. A scan reads every block of every
// polled station once, in order.
#ifndef ORVEX_BENCH_PACED_BLOCKS_H
#define ORVEX_BENCH_PACED_BLOCKS_H

#include "modbus/modbus_codes.h"
#include "sim/line_timing.h"
#include "sim/station_behaviour.h"

#include <orvex/orvex.h>

#include <cstdint>

namespace orvexbench {

// The blocks lie under the driver's own map (modbus/modbus_codes.h), which
// the simulated PLC serves.
enum class PacedFunction : int {
    ReadDiscreteInputs = FunctionCode::ReadDiscreteInputs,
    ReadInputRegisters = FunctionCode::ReadInputRegisters,
};
constexpr int FirstWord = int(NativeBase::WordRead);
constexpr int FirstInput = int(NativeBase::InputBitRead);

struct PacedBlock {
    PacedFunction function;
    int address; // Modbus address on the wire
    int quantity;
};

// One station's scan for the wire-time rows: the largest register read (125
// words), a short one behind it and a byte of inputs.
constexpr PacedBlock WireScanBlocks[] = {
    {PacedFunction::ReadInputRegisters, FirstWord, 125},
    {PacedFunction::ReadInputRegisters, FirstWord + 125, 20},
    {PacedFunction::ReadDiscreteInputs, FirstInput, 8},
};
constexpr int WireScanStation = 1;
constexpr int WireScanBauds[] = {9600, 19200, 115200};

// Each station's scan in the dead-station rows: a few words and a byte of
// inputs, as a small field device gives.
constexpr PacedBlock StationScanBlocks[] = {
    {PacedFunction::ReadInputRegisters, FirstWord, 10},
    {PacedFunction::ReadDiscreteInputs, FirstInput, 8},
};
constexpr int DeadCaseBaud = 19200;
constexpr int DeadCaseStations = 8; // stations 1..8
constexpr int DeadStation = 8;      // the one that never answers
// The response timeout every client of the dead-station rows uses.
constexpr int DeadCaseTimeoutMs = 200;

constexpr int RequestBytes = RtuLength::FixedRequest;

// Station, function, byte count, data, CRC.
constexpr int ReplyBytes(const PacedBlock &block)
{
    const int data = block.function == PacedFunction::ReadInputRegisters
                         ? BytesPerRegister * block.quantity
                         : (block.quantity + BitsPerReplyByte - 1) / BitsPerReplyByte;
    return RtuLength::ReadReplyHead + data + RtuLength::Crc;
}

inline orvexsim::LineTiming PacedTiming(int baud)
{
    return orvexsim::LineTiming{baud, orvexsim::Parity::None, 1};
}

constexpr std::int64_t PacedTurnaroundNs = orvexsim::StationBehaviour::DefaultTurnaroundUs * 1000;

// The wire time of one station's blocks: every byte, the silence behind each
// frame and the turnaround before each reply.
template <size_t N> std::int64_t BlocksWireNs(const PacedBlock (&blocks)[N], int baud)
{
    std::int64_t total = 0;
    for (const PacedBlock &block : blocks)
        total += orvexsim::ExchangeWireNs(PacedTiming(baud), RequestBytes, ReplyBytes(block),
                                          PacedTurnaroundNs);
    return total;
}

} // namespace orvexbench

#endif // ORVEX_BENCH_PACED_BLOCKS_H
