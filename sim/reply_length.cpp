// Reply lengths per function code.
#include "sim/reply_length.h"

#include "sim/request_framing.h"

namespace orvexsim {

namespace {

constexpr int FunctionOffset = 1;
constexpr int ByteCountOffset = 2;
constexpr quint8 ExceptionFlag = 0x80;
// Station, function, exception code, CRC.
constexpr int ExceptionLength = 5;
// Station, function, byte count, data, CRC.
constexpr int CountedOverhead = 5;
// Station, function, two 16-bit fields (address and value or quantity), CRC.
constexpr int EchoLength = 8;
// Mask write echoes station, function, address, AND mask, OR mask, CRC.
constexpr int MaskEchoLength = 10;

} // namespace

int ReplyLength(const quint8 *data, size_t available)
{
    if (available <= size_t(FunctionOffset))
        return 0;
    const quint8 function = data[FunctionOffset];
    if (function & ExceptionFlag)
        return ExceptionLength;
    switch (Function(function)) {
    case Function::ReadCoils:
    case Function::ReadDiscreteInputs:
    case Function::ReadHoldingRegisters:
    case Function::ReadInputRegisters:
    case Function::ReportServerId:
    case Function::ReadWriteRegisters:
        if (available <= size_t(ByteCountOffset))
            return 0;
        return CountedOverhead + int(data[ByteCountOffset]);
    case Function::WriteSingleCoil:
    case Function::WriteSingleRegister:
    case Function::WriteMultipleCoils:
    case Function::WriteMultipleRegisters:
        return EchoLength;
    case Function::MaskWriteRegister:
        return MaskEchoLength;
    }
    return -1;
}

} // namespace orvexsim
