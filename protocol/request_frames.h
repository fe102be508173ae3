// Request frames built from an item, in either framing.
//
// Pure functions: each lays the request out and returns the send-queue entry
// for it (request bytes, the reply length to accept and where its payload
// lies), or nothing when the framing cannot express the item. They touch no
// list, image or settings; the scheduler queues what they return.
#ifndef ORVEX_PROTOCOL_REQUEST_FRAMES_H
#define ORVEX_PROTOCOL_REQUEST_FRAMES_H

#include "orvex.h"

#include <optional>

// CRC framing: plain Modbus RTU requests.
std::optional<CommFrame> CrcReadFrame(const VarItem &item); // functions 1, 2 or 4 by area
std::optional<CommFrame>
CrcWriteFrame(const VarItem &item); // function 5, 6 or 16 by area and count
std::optional<CommFrame> CrcBitReadFrame(const VarItem &item);
std::optional<CommFrame> CrcRegisterReadFrame(const VarItem &item);
std::optional<CommFrame> CrcCoilWriteFrame(const VarItem &item);
std::optional<CommFrame> CrcRegisterWriteFrame(const VarItem &item);

// Sum framing: the item's own fields under an additive checksum.
std::optional<CommFrame> SumReadFrame(const VarItem &item);
std::optional<CommFrame> SumWriteFrame(const VarItem &item);

#endif // ORVEX_PROTOCOL_REQUEST_FRAMES_H
