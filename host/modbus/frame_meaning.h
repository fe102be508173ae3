// What request and reply bytes mean, in words: for the trace, the statistics
// and the plan. This is the tool's own reading of Modbus RTU frames (and of
// the sum-framed request header); the driver itself judges replies by length
// and checksum only.
#ifndef ORVEX_HOST_FRAME_MEANING_H
#define ORVEX_HOST_FRAME_MEANING_H

#include "modbus/modbus_codes.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// Positions in the sum-framed request header.
namespace SumField {
constexpr int HostKey = 1;
constexpr int Direction = 2;
constexpr int Station = 4;
constexpr int Area = 5;    // 2 bytes
constexpr int Address = 7; // 4 bytes
constexpr int Count = 11;  // 2 bytes
constexpr int HeaderLength = 21;
} // namespace SumField

// The exception code of a complete, sound exception reply of size bytes;
// -1 when the bytes are not one.
int ExceptionCode(const char *reply, int size);

// One line of meaning for a request, e.g. "station 1 read input registers (4)
// address 30101 quantity 2".
QString DescribeRequest(const char *request, int size, bool sumFraming);
// One line for a reply, judged against the expected length.
QString DescribeReply(const char *reply, int size, int expected);

#endif // ORVEX_HOST_FRAME_MEANING_H
