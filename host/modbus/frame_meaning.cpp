/*
 * Puts request and reply bytes into one line of text. Requests are split by framing into an RTU or
 * a sum-framed reading; replies are tested in turn for being empty, an exception, too short, the
 * wrong length and a bad CRC. Sizes are checked before the fields they cover are read.
 */
#include "modbus/frame_meaning.h"

#include "modbus/rtu_crc.h"

namespace {

int Big16(const char *p)
{
    // The casts matter where char is signed: 0x75 0x95 gives 30101, but a sign-extended 0x95 would
    // overwrite the high byte with ones.
    return (quint8(p[0]) << 8) | quint8(p[1]);
}

qint64 Big32(const char *p)
{
    // The top byte is widened before its shift, so an address of 0x80000000 or more stays
    // positive.
    return (qint64(quint8(p[0])) << 24) | (quint8(p[1]) << 16) | (quint8(p[2]) << 8) | quint8(p[3]);
}

bool IsRead(int function)
{
    // Relies on the four read functions having consecutive codes, 1 to 4.
    return function >= FunctionCode::ReadCoils && function <= FunctionCode::ReadInputRegisters;
}

QString DescribeRtuRequest(const char *r, int size)
{
    // The caller has made sure of these two bytes; the rest wait for the length check below.
    const int station = quint8(r[RtuField::Station]);
    const int function = quint8(r[RtuField::Function]);
    QString text =
        QStringLiteral("station %1 %2 (%3)").arg(station).arg(FunctionName(function)).arg(function);
    if (size < RtuLength::FixedRequest)
        return text + QStringLiteral(", too short");
    const int address = Big16(r + RtuField::Address);
    // The same two bytes are a quantity, a coil state, a register value or an AND mask, depending
    // on the function.
    const int field = Big16(r + RtuField::Quantity);
    text += QStringLiteral(" address %1").arg(address);
    if (function == FunctionCode::WriteSingleCoil)
        text += field == 0xFF00 ? QStringLiteral(" ON") : QStringLiteral(" OFF");
    else if (function == FunctionCode::WriteSingleRegister)
        text += QStringLiteral(" value %1").arg(field);
    else if (function == FunctionCode::MaskWriteRegister && size >= RtuLength::MaskWrite)
        text += QStringLiteral(" AND 0x%1 OR 0x%2")
                    .arg(Big16(r + RtuField::AndMask), 4, 16, QLatin1Char('0'))
                    .arg(Big16(r + RtuField::OrMask), 4, 16, QLatin1Char('0'));
    else
        text += QStringLiteral(" quantity %1").arg(field);
    if (station == 0)
        text += QStringLiteral(" (broadcast)");
    // Noted last and added to the text, so a damaged request still shows its fields.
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

int ExceptionCode(const char *reply, int size)
{
    // The length is tested first, so that the function byte and the code are there to read.
    if (size != RtuLength::Exception || !(quint8(reply[RtuField::Function]) & ExceptionFlag))
        return -1;
    if (!HasGoodCrc(reply, size))
        return -1;
    // Callers must test for zero or more, since a code of 0 is returned as it stands.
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
    // Comes before the length test, because an exception's five bytes seldom match the expected
    // length of a normal reply. Function byte 0x83 is shown as function 3.
    const int code = ExceptionCode(reply, size);
    if (code >= 0)
        return QStringLiteral("station %1 exception %2 %3 (function %4)")
            .arg(quint8(reply[RtuField::Station]))
            .arg(code)
            .arg(ExceptionName(code))
            .arg(quint8(reply[RtuField::Function]) & ~ExceptionFlag);
    // A single byte has no function field to describe.
    if (size < 2)
        return QStringLiteral("wrong length: %1 bytes, %2 expected").arg(size).arg(expected);
    const int function = quint8(reply[RtuField::Function]);
    QString text = QStringLiteral("station %1 %2 (%3)")
                       .arg(quint8(reply[RtuField::Station]))
                       .arg(FunctionName(function))
                       .arg(function);
    // This is the count the reply claims, not the number of bytes that arrived.
    if (IsRead(function) && size > RtuField::ByteCount)
        text += QStringLiteral(", %1 data bytes").arg(quint8(reply[RtuField::ByteCount]));
    // Length goes before CRC, so a reply cut short is reported as such and not as a CRC failure.
    if (size != expected)
        return text +
               QStringLiteral(", wrong length: %1 bytes, %2 expected").arg(size).arg(expected);
    if (!HasGoodCrc(reply, size))
        return text + QStringLiteral(", CRC failure");
    return text;
}
