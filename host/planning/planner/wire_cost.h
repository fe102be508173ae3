// What a read costs on an RTU line, and the price of a whole plan.
//
// One exchange occupies the line for its request and reply characters, the
// 3.5-character silence that closes each of the two frames (Modbus over
// Serial Line V1.02, 2.5.1.1: a fixed 1.750 ms above 19 200 baud) and the
// station's turnaround between them.
//
// The planner compares costs exactly, so they are kept as whole ticks of
// 1 / (2 x baud) microseconds: at that scale a character time and the
// 3.5-character silence are whole numbers for every baud rate.
#ifndef ORVEX_PLANNER_WIRE_COST_H
#define ORVEX_PLANNER_WIRE_COST_H

#include "planning/planner/plan_types.h"

namespace orvex {
namespace planner {

// Request bytes of one read: RTU framing is station, function, address (2),
// quantity (2), CRC (2); the sum framing's request is a fixed 22 bytes.
int ReadRequestBytes(Framing framing);
// Reply bytes of a read of count (bytes of bits, or words): station,
// function, byte count, the data, CRC (2). Both framings reply this way.
int ReadReplyBytes(int area, int count);

qint64 ExchangeTicks(const CostModel &cost, int station, int area, int count);
double TicksToUs(qint64 ticks, int baud);

// Requests, bytes on the wire and wire time of one scan of the blocks.
PlanFigures PriceBlocks(const QList<Block> &blocks, const CostModel &cost);

} // namespace planner
} // namespace orvex

#endif // ORVEX_PLANNER_WIRE_COST_H
