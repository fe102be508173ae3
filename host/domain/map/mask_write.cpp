#include "mask_write.h"

#include "modbus_function.h"

#include "modbus/frame_meaning.h"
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

void PutCrc(QByteArray &frame)
{
    const int end = int(frame.size()) - CrcBytes;
    const quint16 crc = Crc16Modbus(frame.constData(), end);
    frame[end] = char(crc & 0xFF);
    frame[end + 1] = char(crc >> 8);
}

} // namespace

QByteArray MaskWriteFrame(const QByteArray &singleWrite, int bit)
{
    const quint16 mask = quint16(1u << bit);
    const quint16 value = Get16(singleWrite, SingleValuePosition);
    QByteArray frame(MaskWriteFrameLength, '\0');
    frame[StationPosition] = singleWrite.at(StationPosition);
    frame[FunctionPosition] = char(FunctionCode::MaskWriteRegister);
    Put16(frame, AddressPosition, Get16(singleWrite, AddressPosition));
    // The device keeps every bit the AND mask holds and takes the others from
    // the OR mask.
    Put16(frame, MaskWriteAndPosition, quint16(~mask));
    Put16(frame, MaskWriteOrPosition, quint16(value & mask));
    PutCrc(frame);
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
        got.size() == ExceptionReplyLength && got.at(StationPosition) == maskFrame.at(0) &&
        quint8(got.at(FunctionPosition)) == (FunctionCode::MaskWriteRegister | ExceptionFlag) &&
        Crc16Modbus(got.constData(), ExceptionReplyLength - CrcBytes) ==
            quint16(quint8(got.at(3)) | (quint8(got.at(4)) << 8));
    if (!exception)
        return false;
    *forDriver = got;
    (*forDriver)[FunctionPosition] = char(quint8(singleWrite.at(FunctionPosition)) | ExceptionFlag);
    PutCrc(*forDriver);
    return true;
}
