#include "transport/rtu/reply_match.h"

#include "modbus/rtu_crc.h"

#include <QtCore/QtGlobal>

namespace {

// Positions in a request and its reply.
constexpr int StationAt = 0;
constexpr int FunctionAt = 1;
constexpr int QuantityHighAt = 4; // in a read request
constexpr int QuantityLowAt = 5;
constexpr int ByteCountAt = 2; // in a read reply
constexpr int ReadRequestFields = 6;

constexpr quint8 ExceptionFlag = 0x80;
constexpr quint8 ReadCoils = 0x01;
constexpr quint8 ReadDiscreteInputs = 0x02;
constexpr quint8 ReadHoldingRegisters = 0x03;
constexpr quint8 ReadInputRegisters = 0x04;
constexpr int BitsPerByte = 8;
constexpr int BytesPerRegister = 2;

quint8 At(const char *bytes, int i)
{
    return quint8(bytes[i]);
}

// The byte count a read reply must carry; -1 when the request is no read.
int ExpectedByteCount(const char *request, int size)
{
    if (size < ReadRequestFields)
        return -1;
    const int quantity = At(request, QuantityHighAt) << 8 | At(request, QuantityLowAt);
    switch (At(request, FunctionAt)) {
    case ReadCoils:
    case ReadDiscreteInputs:
        return (quantity + BitsPerByte - 1) / BitsPerByte;
    case ReadHoldingRegisters:
    case ReadInputRegisters:
        return quantity * BytesPerRegister;
    default:
        return -1;
    }
}

} // namespace

bool ReplyBelongsTo(const char *request, int requestSize, const char *reply, int received)
{
    // A request that is no RTU frame (the sum framing's header) has no
    // fields to hold its reply against; its reply is left to the driver.
    if (requestSize <= FunctionAt || received <= StationAt || !HasGoodCrc(request, requestSize))
        return true;
    if (At(reply, StationAt) != At(request, StationAt))
        return false;
    if (received <= FunctionAt)
        return true;
    const quint8 function = At(request, FunctionAt);
    if (At(reply, FunctionAt) == quint8(function | ExceptionFlag))
        return true;
    if (At(reply, FunctionAt) != function)
        return false;
    const int count = ExpectedByteCount(request, requestSize);
    return count < 0 || received <= ByteCountAt || At(reply, ByteCountAt) == count;
}
