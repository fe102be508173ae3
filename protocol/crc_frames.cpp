// Requests of the CRC framing: plain Modbus RTU frames.
//
// Each builder lays out the whole request first and queues it as its last
// step that can fail, so a lack of memory leaves the send queue, the exchange
// counts and the image as they were. An item the framing cannot express (an
// area without a function code, a negative count) yields no frame; the
// scheduler sees a send queue that did not grow.
#include "core/driver.h"

#include "protocol/frame_layout.h"
#include "protocol/frame_writer.h"

#include <optional>

namespace {

struct BitTarget {
    FunctionCode function;
    quint32 offset;
};

// Inputs and the auxiliary bits are both read as discrete inputs, at
// different Modbus addresses; coils are read as coils.
std::optional<BitTarget> BitReadTarget(qint32 area)
{
    switch (area) {
    case InputBitArea:
        return BitTarget{FunctionCode::ReadDiscreteInputs, InputBitReadOffset};
    case CoilArea:
        return BitTarget{FunctionCode::ReadCoils, CoilOffset};
    case AuxBitArea:
        return BitTarget{FunctionCode::ReadDiscreteInputs, AuxBitReadOffset};
    default:
        return std::nullopt;
    }
}

// Inputs cannot be written; the other two bit areas are written coil by coil.
std::optional<quint32> CoilWriteOffset(qint32 area)
{
    switch (area) {
    case CoilArea:
        return CoilOffset;
    case AuxBitArea:
        return AuxBitWriteOffset;
    default:
        return std::nullopt;
    }
}

// Index plus offset in unsigned arithmetic, keeping the low 16 bits.
quint16 ModbusAddress(qint32 index, quint32 offset)
{
    return quint16(quint32(index) + offset);
}

void AppendHead(QByteArray &frame, const VarItem &item, FunctionCode function, quint16 address)
{
    AppendByte(frame, quint8(item.station));   // station
    AppendByte(frame, quint8(function));       // function code
    AppendBigEndian16(frame, address);         // Modbus address
}

QByteArray SingleRegisterRequest(const VarItem &item)
{
    QByteArray frame;
    frame.reserve(FixedRequestLength);
    AppendHead(frame, item, FunctionCode::WriteSingleRegister,
               ModbusAddress(item.address, RegisterWriteOffset));
    AppendByte(frame, ValueByte(item.value, 1)); // register, high byte
    AppendByte(frame, ValueByte(item.value, 0)); // register, low byte
    AppendCrc(frame);
    return frame;
}

// The caller has checked that 2 * count + 9 fits a request length.
QByteArray MultipleRegisterRequest(const VarItem &item)
{
    const qint64 registerBytes = qint64(BytesPerWord) * item.count;
    QByteArray frame;
    frame.reserve(qsizetype(MultipleWriteHeadLength + registerBytes + CrcLength));
    AppendHead(frame, item, FunctionCode::WriteMultipleRegisters,
               ModbusAddress(item.address, RegisterWriteOffset));
    AppendBigEndian16(frame, quint16(item.count));   // quantity of registers
    AppendByte(frame, quint8(registerBytes));        // byte count, low 8 bits
    for (qint64 low = 0; low < registerBytes; low += qint64(BytesPerWord)) {
        AppendByte(frame, ValueByte(item.value, low + 1)); // register, high byte
        AppendByte(frame, ValueByte(item.value, low));     // register, low byte
    }
    AppendCrc(frame);
    return frame;
}

} // namespace

void Orvex::MakeReadFrame(const VarItem &item)
{
    if (IsBitArea(item.area))
        MakeBitReadFrame(item);
    else if (item.area == WordArea)
        MakeRegReadFrame(item);
}

void Orvex::MakeWriteFrame(const VarItem &item)
{
    if (CoilWriteOffset(item.area).has_value())
        MakeCoilWriteFrame(item);
    else if (item.area == WordArea)
        MakeRegWriteFrame(item);
    // After a failed exchange the image is left alone: it then reflects what
    // the PLC was last seen to hold rather than a write that may never land.
    if (!faultFlag.load())
        WriteVarToRegister(item);
}

void Orvex::MakeBitReadFrame(const VarItem &item)
{
    const std::optional<BitTarget> target = BitReadTarget(item.area);
    const std::optional<ReplyShape> reply = ReadReply(item.count);
    if (!target || !reply)
        return;
    QByteArray frame;
    frame.reserve(FixedRequestLength);
    AppendHead(frame, item, target->function, ModbusAddress(item.address, target->offset));
    AppendBigEndian16(frame, quint16(quint32(item.count) * BitsPerByte)); // quantity of bits
    AppendCrc(frame);
    QueueFrame(FrameFor(frame, item, *reply));
}

void Orvex::MakeRegReadFrame(const VarItem &item)
{
    const std::optional<ReplyShape> reply = ReadReply(qint64(BytesPerWord) * item.count);
    if (!reply)
        return;
    QByteArray frame;
    frame.reserve(FixedRequestLength);
    AppendHead(frame, item, FunctionCode::ReadInputRegisters,
               ModbusAddress(item.address, InputRegisterReadOffset));
    AppendBigEndian16(frame, quint16(item.count)); // quantity of registers
    AppendCrc(frame);
    QueueFrame(FrameFor(frame, item, *reply));
}

// One request writes one coil: the count plays no part.
void Orvex::MakeCoilWriteFrame(const VarItem &item)
{
    const std::optional<quint32> offset = CoilWriteOffset(item.area);
    if (!offset)
        return;
    const bool on = ValueByte(item.value, 0) == CoilOnValueByte; // an empty value is OFF
    QByteArray frame;
    frame.reserve(FixedRequestLength);
    AppendHead(frame, item, FunctionCode::WriteSingleCoil, ModbusAddress(item.address, *offset));
    AppendBigEndian16(frame, on ? CoilOnField : CoilOffField); // coil value
    AppendCrc(frame);
    QueueFrame(FrameFor(frame, item, WriteReply()));
}

void Orvex::MakeRegWriteFrame(const VarItem &item)
{
    if (item.area != WordArea || item.count < 0)
        return;
    if (item.count == SingleRegisterCount) {
        QueueFrame(FrameFor(SingleRegisterRequest(item), item, WriteReply()));
        return;
    }
    if (!FitsLength(MultipleWriteHeadLength + qint64(BytesPerWord) * item.count + CrcLength))
        return;
    QueueFrame(FrameFor(MultipleRegisterRequest(item), item, WriteReply()));
}
