// Requests of the CRC framing: plain Modbus RTU frames.
//
// Each builder only lays the request out and hands it back; it touches no
// list, image or settings, so one that fails for lack of memory leaves no
// trace. An item the framing cannot express (an area without a function code,
// a negative count) yields no frame.
#include "protocol/request_frames.h"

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
    AppendByte(frame, quint8(item.station)); // station
    AppendByte(frame, quint8(function));     // function code
    AppendBigEndian16(frame, address);       // Modbus address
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
    AppendBigEndian16(frame, quint16(item.count)); // quantity of registers
    AppendByte(frame, quint8(registerBytes));      // byte count, low 8 bits
    for (qint64 low = 0; low < registerBytes; low += qint64(BytesPerWord)) {
        AppendByte(frame, ValueByte(item.value, low + 1)); // register, high byte
        AppendByte(frame, ValueByte(item.value, low));     // register, low byte
    }
    AppendCrc(frame);
    return frame;
}

} // namespace

std::optional<CommFrame> CrcReadFrame(const VarItem &item)
{
    if (IsBitArea(item.area))
        return CrcBitReadFrame(item);
    if (item.area == WordArea)
        return CrcRegisterReadFrame(item);
    return std::nullopt;
}

std::optional<CommFrame> CrcWriteFrame(const VarItem &item)
{
    if (CoilWriteOffset(item.area).has_value())
        return CrcCoilWriteFrame(item);
    if (item.area == WordArea)
        return CrcRegisterWriteFrame(item);
    return std::nullopt;
}

std::optional<CommFrame> CrcBitReadFrame(const VarItem &item)
{
    const std::optional<BitTarget> target = BitReadTarget(item.area);
    const std::optional<ReplyShape> reply = ReadReply(item.count);
    if (!target || !reply)
        return std::nullopt;
    QByteArray frame;
    frame.reserve(FixedRequestLength);
    AppendHead(frame, item, target->function, ModbusAddress(item.address, target->offset));
    AppendBigEndian16(frame, quint16(quint32(item.count) * BitsPerByte)); // quantity of bits
    AppendCrc(frame);
    return FrameFor(frame, item, *reply);
}

std::optional<CommFrame> CrcRegisterReadFrame(const VarItem &item)
{
    const std::optional<ReplyShape> reply = ReadReply(qint64(BytesPerWord) * item.count);
    if (!reply)
        return std::nullopt;
    QByteArray frame;
    frame.reserve(FixedRequestLength);
    AppendHead(frame, item, FunctionCode::ReadInputRegisters,
               ModbusAddress(item.address, InputRegisterReadOffset));
    AppendBigEndian16(frame, quint16(item.count)); // quantity of registers
    AppendCrc(frame);
    return FrameFor(frame, item, *reply);
}

// One request writes one coil: the count plays no part.
std::optional<CommFrame> CrcCoilWriteFrame(const VarItem &item)
{
    const std::optional<quint32> offset = CoilWriteOffset(item.area);
    if (!offset)
        return std::nullopt;
    const bool on = ValueByte(item.value, 0) == CoilOnValueByte; // an empty value is OFF
    QByteArray frame;
    frame.reserve(FixedRequestLength);
    AppendHead(frame, item, FunctionCode::WriteSingleCoil, ModbusAddress(item.address, *offset));
    AppendBigEndian16(frame, on ? CoilOnField : CoilOffField); // coil value
    AppendCrc(frame);
    return FrameFor(frame, item, WriteReply());
}

std::optional<CommFrame> CrcRegisterWriteFrame(const VarItem &item)
{
    if (item.area != WordArea || item.count < 0)
        return std::nullopt;
    if (item.count == SingleRegisterCount)
        return FrameFor(SingleRegisterRequest(item), item, WriteReply());
    if (!FitsLength(MultipleWriteHeadLength + qint64(BytesPerWord) * item.count + CrcLength))
        return std::nullopt;
    return FrameFor(MultipleRegisterRequest(item), item, WriteReply());
}
