// What request and reply bytes mean, in words: for the trace, the statistics
// and the plan. This is the tool's own reading of Modbus RTU frames (and of
// the sum-framed request header); the driver itself judges replies by length
// and checksum only.
#ifndef ORVEX_HOST_FRAME_MEANING_H
#define ORVEX_HOST_FRAME_MEANING_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace FunctionCode {
constexpr quint8 ReadCoils = 0x01;
constexpr quint8 ReadDiscreteInputs = 0x02;
constexpr quint8 ReadHoldingRegisters = 0x03;
constexpr quint8 ReadInputRegisters = 0x04;
constexpr quint8 WriteSingleCoil = 0x05;
constexpr quint8 WriteSingleRegister = 0x06;
constexpr quint8 WriteMultipleCoils = 0x0F;
constexpr quint8 WriteMultipleRegisters = 0x10;
constexpr quint8 MaskWriteRegister = 0x16;
} // namespace FunctionCode

// A reply whose function byte has this bit set is an exception reply:
// station, function | 0x80, exception code, CRC low, CRC high.
constexpr quint8 ExceptionFlag = 0x80;
constexpr int ExceptionReplyLength = 5;

// Positions in a Modbus RTU frame.
namespace RtuField {
constexpr int Station = 0;
constexpr int Function = 1;
constexpr int ByteCount = 2;        // in read replies
constexpr int ExceptionCode = 2;    // in exception replies
constexpr int AddressHigh = 2;      // in requests and write echoes
constexpr int QuantityHigh = 4;     // in requests and write echoes
constexpr int RequestByteCount = 6; // in a function-16 request
} // namespace RtuField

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

QString FunctionName(int function);
// "illegal data address" and so on; a number for codes the standard leaves open.
QString ExceptionName(int code);

// The exception code of a complete, sound exception reply of size bytes;
// -1 when the bytes are not one.
int ExceptionCode(const char *reply, int size);

// One line of meaning for a request, e.g. "station 1 read input registers (4)
// address 30101 quantity 2".
QString DescribeRequest(const char *request, int size, bool sumFraming);
// One line for a reply, judged against the expected length.
QString DescribeReply(const char *reply, int size, int expected);

#endif // ORVEX_HOST_FRAME_MEANING_H
