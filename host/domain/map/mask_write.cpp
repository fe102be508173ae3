#include "domain/map/mask_write.h"

#include "modbus/modbus_codes.h"
#include "modbus/rtu_crc.h"

namespace {

void Put16(QByteArray &frame, int position, quint16 value)
{
    frame[position] = char(value >> 8); // high byte first, as every Modbus field
    frame[position + 1] = char(value & 0xFF);
}

quint16 Get16(const QByteArray &frame, int position)
{
    return quint16((quint8(frame.at(position)) << 8) | quint8(frame.at(position + 1)));
}

} // namespace

QByteArray MaskWriteFrame(const QByteArray &singleWrite, int bit)
{
    const quint16 mask = quint16(1u << bit);
    const quint16 value = Get16(singleWrite, RtuField::SingleValue);
    QByteArray frame(RtuLength::MaskWrite, '\0');
    frame[RtuField::Station] = singleWrite.at(RtuField::Station);
    frame[RtuField::Function] = char(FunctionCode::MaskWriteRegister);
    Put16(frame, RtuField::Address, Get16(singleWrite, RtuField::Address));
    // The device keeps every bit the AND mask holds and takes the others from
    // the OR mask.
    Put16(frame, RtuField::AndMask, quint16(~mask));
    Put16(frame, RtuField::OrMask, quint16(value & mask));
    FillCrc(frame);
    return frame;
}

bool AnswerForDriver(const QByteArray &maskFrame, const QByteArray &singleWrite,
                     const QByteArray &reply, int received, QByteArray *forDriver)
{
    const QByteArray got = reply.left(received);
    if (got == maskFrame) {
        *forDriver = singleWrite;
        return true;
    }
    const bool exception =
        got.size() == RtuLength::Exception && got.at(RtuField::Station) == maskFrame.at(0) &&
        quint8(got.at(RtuField::Function)) == (FunctionCode::MaskWriteRegister | ExceptionFlag) &&
        Crc16Modbus(got.constData(), RtuLength::Exception - RtuLength::Crc) ==
            quint16(quint8(got.at(RtuLength::Exception - RtuLength::Crc)) |
                    (quint8(got.at(RtuLength::Exception - 1)) << 8));
    if (!exception)
        return false;
    *forDriver = got;
    (*forDriver)[RtuField::Function] =
        char(quint8(singleWrite.at(RtuField::Function)) | ExceptionFlag);
    FillCrc(*forDriver);
    return true;
}
