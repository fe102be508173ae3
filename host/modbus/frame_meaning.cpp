#include "modbus/frame_meaning.h"

#include "modbus/rtu_crc.h"

namespace {

constexpr int RtuRequestMinimum = 8; // station, function, 4 field bytes, CRC
// A mask write: station, function, address, AND mask, OR mask, CRC.
constexpr int MaskWriteRequestLength = 10;
constexpr int MaskWriteOrHigh = 6;

int Big16(const char *p)
{
    return (quint8(p[0]) << 8) | quint8(p[1]);
}

qint64 Big32(const char *p)
{
    return (qint64(quint8(p[0])) << 24) | (quint8(p[1]) << 16) | (quint8(p[2]) << 8) | quint8(p[3]);
}

bool IsRead(int function)
{
    return function >= FunctionCode::ReadCoils && function <= FunctionCode::ReadInputRegisters;
}

QString DescribeRtuRequest(const char *r, int size)
{
    const int station = quint8(r[RtuField::Station]);
    const int function = quint8(r[RtuField::Function]);
    QString text =
        QStringLiteral("station %1 %2 (%3)").arg(station).arg(FunctionName(function)).arg(function);
    if (size < RtuRequestMinimum)
        return text + QStringLiteral(", too short");
    const int address = Big16(r + RtuField::AddressHigh);
    const int field = Big16(r + RtuField::QuantityHigh);
    text += QStringLiteral(" address %1").arg(address);
    if (function == FunctionCode::WriteSingleCoil)
        text += field == 0xFF00 ? QStringLiteral(" ON") : QStringLiteral(" OFF");
    else if (function == FunctionCode::WriteSingleRegister)
        text += QStringLiteral(" value %1").arg(field);
    else if (function == FunctionCode::MaskWriteRegister && size >= MaskWriteRequestLength)
        text += QStringLiteral(" AND 0x%1 OR 0x%2")
                    .arg(field, 4, 16, QLatin1Char('0'))
                    .arg(Big16(r + MaskWriteOrHigh), 4, 16, QLatin1Char('0'));
    else
        text += QStringLiteral(" quantity %1").arg(field);
    if (station == 0)
        text += QStringLiteral(" (broadcast)");
    if (!HasGoodCrc(r, size))
        text += QStringLiteral(", CRC failure");
    return text;
}

QString DescribeSumRequest(const char *r, int size)
{
    if (size <= SumField::HeaderLength)
        return QStringLiteral("sum frame, too short");
    const bool write = quint8(r[SumField::Direction]) == 1;
    return QStringLiteral("sum frame station %1 %2 area %3 address %4 count %5")
        .arg(quint8(r[SumField::Station]))
        .arg(write ? QStringLiteral("write") : QStringLiteral("read"))
        .arg(Big16(r + SumField::Area))
        .arg(Big32(r + SumField::Address))
        .arg(Big16(r + SumField::Count));
}

} // namespace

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
        return QStringLiteral("function");
    }
}

QString ExceptionName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("illegal function");
    case 2:
        return QStringLiteral("illegal data address");
    case 3:
        return QStringLiteral("illegal data value");
    case 4:
        return QStringLiteral("server device failure");
    case 5:
        return QStringLiteral("acknowledge");
    case 6:
        return QStringLiteral("server device busy");
    case 8:
        return QStringLiteral("memory parity error");
    case 10:
        return QStringLiteral("gateway path unavailable");
    case 11:
        return QStringLiteral("gateway target device failed to respond");
    default:
        return QStringLiteral("exception %1").arg(code);
    }
}

int ExceptionCode(const char *reply, int size)
{
    if (size != ExceptionReplyLength || !(quint8(reply[RtuField::Function]) & ExceptionFlag))
        return -1;
    if (!HasGoodCrc(reply, size))
        return -1;
    return quint8(reply[RtuField::ExceptionCode]);
}

QString DescribeRequest(const char *request, int size, bool sumFraming)
{
    if (size < 2)
        return QStringLiteral("too short");
    return sumFraming ? DescribeSumRequest(request, size) : DescribeRtuRequest(request, size);
}

QString DescribeReply(const char *reply, int size, int expected)
{
    if (size == 0)
        return expected == 0 ? QStringLiteral("no reply expected (broadcast)")
                             : QStringLiteral("timeout: nothing received");
    const int code = ExceptionCode(reply, size);
    if (code >= 0)
        return QStringLiteral("station %1 exception %2 %3 (function %4)")
            .arg(quint8(reply[RtuField::Station]))
            .arg(code)
            .arg(ExceptionName(code))
            .arg(quint8(reply[RtuField::Function]) & ~ExceptionFlag);
    if (size < 2)
        return QStringLiteral("wrong length: %1 bytes, %2 expected").arg(size).arg(expected);
    const int function = quint8(reply[RtuField::Function]);
    QString text = QStringLiteral("station %1 %2 (%3)")
                       .arg(quint8(reply[RtuField::Station]))
                       .arg(FunctionName(function))
                       .arg(function);
    if (IsRead(function) && size > RtuField::ByteCount)
        text += QStringLiteral(", %1 data bytes").arg(quint8(reply[RtuField::ByteCount]));
    if (size != expected)
        return text +
               QStringLiteral(", wrong length: %1 bytes, %2 expected").arg(size).arg(expected);
    if (!HasGoodCrc(reply, size))
        return text + QStringLiteral(", CRC failure");
    return text;
}
