#include "domain/map/request_rewrite.h"

#include "domain/map/driver_areas.h"
#include "modbus/rtu_crc.h"

namespace {

// A read reply is station, function, byte count, the data and the CRC.
constexpr int ReadReplyOverhead = 5;
// Every write is answered with the 8-byte echo of its head.
constexpr int WriteReplyLength = 8;
// A multiple write is a 7-byte head, its data and the CRC.
constexpr int MultipleWriteOverhead = RtuField::MultipleData + RtuLength::Crc;

const DeviceMap &NativeMap()
{
    static const DeviceMap map = DeviceMap::native();
    return map;
}

// Bits or registers the item's request covers: bit reads count bytes of
// eight bits, and a bit write sets one coil whatever its count.
qint64 ItemUnits(const VarItem &item)
{
    if (!orvex::IsBitArea(item.area))
        return item.count;
    return item.direction == orvex::WriteDirection ? 1 : qint64(item.count) * orvex::BitsPerByte;
}

// The function the driver's own request for the item carries, and its length.
struct DriverShape {
    ModbusFunction function = ModbusFunction::None;
    qint64 length = 0;
};

std::optional<DriverShape> DriverShapeOf(const VarItem &item, qint64 units)
{
    const QList<MapWindow> &windows = NativeMap().windows(item.area);
    if (windows.isEmpty())
        return std::nullopt;
    const bool write = item.direction == orvex::WriteDirection;
    const ModbusFunction f =
        DeviceMap::FunctionFor(write ? windows[0].write : windows[0].read, units);
    if (f == ModbusFunction::WriteMultipleRegisters)
        return DriverShape{f, MultipleWriteOverhead + BytesPerRegister * units};
    return DriverShape{f, RtuLength::FixedRequest};
}

// What the driver's write carries, in wire order: the register bytes of a
// register write, the 16-bit ON/OFF field of a coil write.
QByteArray WriteData(const QByteArray &frame, ModbusFunction driverFunction)
{
    if (driverFunction == ModbusFunction::WriteMultipleRegisters)
        return frame.mid(RtuField::MultipleData, frame.size() - MultipleWriteOverhead);
    return frame.mid(RtuField::SingleValue, BytesPerRegister);
}

void Put16(QByteArray &frame, int position, quint16 value)
{
    frame[position] = char(value >> 8); // high byte first, as every Modbus field
    frame[position + 1] = char(value & 0xFF);
}

QByteArray Head(int length, quint8 station, const MapTarget &t)
{
    QByteArray frame(length, '\0');
    frame[RtuField::Station] = char(station);
    frame[RtuField::Function] = char(t.function);
    Put16(frame, RtuField::Address, t.address);
    return frame;
}

// The device's request; data is what WriteData took from the driver's write.
QByteArray BuildRequest(quint8 station, const MapTarget &t, const QByteArray &data)
{
    QByteArray frame;
    switch (t.function) {
    case ModbusFunction::WriteSingleRegister:
    case ModbusFunction::WriteSingleCoil:
        frame = Head(RtuLength::FixedRequest, station, t);
        frame[RtuField::SingleValue] = data.at(0);     // value, high byte
        frame[RtuField::SingleValue + 1] = data.at(1); // value, low byte
        break;
    case ModbusFunction::WriteMultipleRegisters:
        frame = Head(MultipleWriteOverhead + int(data.size()), station, t);
        Put16(frame, RtuField::Quantity, t.quantity);
        frame[RtuField::RequestByteCount] = char(data.size());
        for (int i = 0; i < data.size(); ++i)
            frame[RtuField::MultipleData + i] = data.at(i); // registers, high byte first
        break;
    case ModbusFunction::WriteMultipleCoils: {
        // The driver writes one coil per request: one data byte, bit 0.
        const bool on = quint16((quint8(data.at(0)) << 8) | quint8(data.at(1))) == SingleCoilOn;
        frame = Head(MultipleWriteOverhead + 1, station, t);
        Put16(frame, RtuField::Quantity, t.quantity);
        frame[RtuField::RequestByteCount] = char(1);
        frame[RtuField::MultipleData] = char(on ? 1 : 0);
        break;
    }
    default: // the reads
        frame = Head(RtuLength::FixedRequest, station, t);
        Put16(frame, RtuField::Quantity, t.quantity);
        break;
    }
    FillCrc(frame);
    return frame;
}

qint32 ExpectedReplyLength(quint8 station, const MapTarget &t)
{
    if (station == BroadcastStation)
        return 0;
    if (!IsReadFunction(t.function))
        return WriteReplyLength;
    const int bytes = IsRegisterFunction(t.function)
                          ? t.quantity * BytesPerRegister
                          : (t.quantity + orvex::BitsPerByte - 1) / orvex::BitsPerByte;
    return ReadReplyOverhead + bytes;
}

} // namespace

std::optional<DeviceRequest> RewriteRequest(const DeviceMap &map, const CommFrame &driverFrame,
                                            qint32 framing, QString *error)
{
    const VarItem &item = driverFrame.item;
    const QByteArray &request = driverFrame.request;
    if (framing != orvex::CrcFraming) {
        if (map.isNative())
            return DeviceRequest{request, MapTarget{}, driverFrame.expectedReplyLength};
        *error =
            QStringLiteral("map %1: the sum framing is not Modbus RTU and cannot be rewritten; "
                           "use the native map or the CRC framing")
                .arg(map.name());
        return std::nullopt;
    }
    const qint64 units = ItemUnits(item);
    const std::optional<DriverShape> shape = DriverShapeOf(item, units);
    if (!shape || request.size() != shape->length ||
        quint8(request.at(RtuField::Function)) != quint8(shape->function)) {
        *error = QStringLiteral("map %1: the driver's request (%2 bytes) does not match its item "
                                "(area %3, index %4, count %5)")
                     .arg(map.name())
                     .arg(request.size())
                     .arg(item.area)
                     .arg(item.address)
                     .arg(item.count);
        return std::nullopt;
    }
    const std::optional<MapTarget> target =
        map.locate(item.area, item.address, units, item.direction, error);
    if (!target)
        return std::nullopt;
    const quint8 station = quint8(request.at(RtuField::Station));
    const QByteArray data = item.direction == orvex::WriteDirection
                                ? WriteData(request, shape->function)
                                : QByteArray();
    return DeviceRequest{BuildRequest(station, *target, data), *target,
                         ExpectedReplyLength(station, *target)};
}

std::optional<DeviceRequest> ExactBitRead(const DeviceMap &map, quint8 station, qint32 area,
                                          qint64 first, qint64 count, QString *error)
{
    const std::optional<MapTarget> target =
        map.locate(area, first, count, orvex::ReadDirection, error);
    if (!target)
        return std::nullopt;
    return DeviceRequest{BuildRequest(station, *target, QByteArray()), *target,
                         ExpectedReplyLength(station, *target)};
}
