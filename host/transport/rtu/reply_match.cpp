#include "transport/rtu/reply_match.h"

#include "modbus/modbus_codes.h"
#include "modbus/rtu_crc.h"

#include <QtCore/QtGlobal>

namespace {

quint8 At(const char *bytes, int i)
{
    return quint8(bytes[i]);
}

// The byte count a read reply must carry; -1 when the request is no read.
int ExpectedByteCount(const char *request, int size)
{
    if (size < RtuLength::RequestHead)
        return -1;
    const int quantity = At(request, RtuField::Quantity) << 8 | At(request, RtuField::Quantity + 1);
    switch (At(request, RtuField::Function)) {
    case FunctionCode::ReadCoils:
    case FunctionCode::ReadDiscreteInputs:
        return (quantity + BitsPerReplyByte - 1) / BitsPerReplyByte;
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::ReadInputRegisters:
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
    if (requestSize <= RtuField::Function || received <= RtuField::Station ||
        !HasGoodCrc(request, requestSize))
        return true;
    if (At(reply, RtuField::Station) != At(request, RtuField::Station))
        return false;
    if (received <= RtuField::Function)
        return true;
    const quint8 function = At(request, RtuField::Function);
    if (At(reply, RtuField::Function) == quint8(function | ExceptionFlag))
        return true;
    if (At(reply, RtuField::Function) != function)
        return false;
    const int count = ExpectedByteCount(request, requestSize);
    return count < 0 || received <= RtuField::ByteCount || At(reply, RtuField::ByteCount) == count;
}
