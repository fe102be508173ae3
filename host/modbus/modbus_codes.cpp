/*
 * Gives the English names of function and exception codes for the texts built elsewhere in the
 * host. Functions go through a switch and exceptions through a small table; both give some text
 * for an unknown code.
 */
#include "modbus/modbus_codes.h"

QString FunctionName(int function)
{
    switch (function) {
    case FunctionCode::ReadCoils:
        return QStringLiteral("read coils");
    case FunctionCode::ReadDiscreteInputs:
        return QStringLiteral("read discrete inputs");
    case FunctionCode::ReadHoldingRegisters:
        return QStringLiteral("read holding registers");
    case FunctionCode::ReadInputRegisters:
        return QStringLiteral("read input registers");
    case FunctionCode::WriteSingleCoil:
        return QStringLiteral("write single coil");
    case FunctionCode::WriteSingleRegister:
        return QStringLiteral("write single register");
    case FunctionCode::WriteMultipleCoils:
        return QStringLiteral("write multiple coils");
    case FunctionCode::WriteMultipleRegisters:
        return QStringLiteral("write multiple registers");
    case FunctionCode::MaskWriteRegister:
        return QStringLiteral("mask write register");
    default:
        // The frame descriptions add the number after this, so code 0x17 reads as "function (23)".
        // A function byte with the exception flag still set ends here too.
        return QStringLiteral("function");
    }
}

namespace {

// The names are string literals, so the pointers stay valid for the whole run.
struct NamedException {
    int code;
    const char *name;
};

// The exception codes of the Modbus application protocol, by name.
const NamedException ExceptionNames[] = {
    {ExceptionCodes::IllegalFunction, "illegal function"},
    {ExceptionCodes::IllegalDataAddress, "illegal data address"},
    {ExceptionCodes::IllegalDataValue, "illegal data value"},
    {4, "server device failure"},
    {5, "acknowledge"},
    {6, "server device busy"},
    {8, "memory parity error"},
    {10, "gateway path unavailable"},
    {11, "gateway target device failed to respond"},
};

} // namespace

QString ExceptionName(int code)
{
    // Searched by code and not indexed, as the table has gaps: 7 and 9 are absent.
    for (const NamedException &e : ExceptionNames) {
        if (e.code == code)
            return QLatin1String(e.name);
    }
    // Keeps the number visible, so 7 becomes "exception 7".
    return QStringLiteral("exception %1").arg(code);
}
