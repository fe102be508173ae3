#include "domain/map/device_map.h"

#include "domain/map/driver_areas.h"

#include <algorithm>
#include <limits>

namespace {

using orvex::AuxBitArea;
using orvex::CoilArea;
using orvex::InputBitArea;
using orvex::WordArea;

// A generic device's word area is split in two halves of 32768 words.
constexpr qint32 GenericHoldingWords = 32768;
constexpr qint32 GenericBitCount = 65536;

const QList<MapWindow> NoWindows;

MapWindow Window(qint32 first, qint32 last, MapAccess read, MapAccess write = {})
{
    return MapWindow{first, last, read, write};
}

MapWindow WholeArea(qint32 area, MapAccess read, MapAccess write = {})
{
    return Window(0, AreaSize(area) - 1, read, write);
}

bool IsSingleWrite(ModbusFunction f)
{
    return f == ModbusFunction::WriteSingleCoil || f == ModbusFunction::WriteSingleRegister;
}

// The read and write functions a window of the area may use: register
// functions in the word area, bit functions in the bit areas.
bool FitsArea(qint32 area, ModbusFunction function, bool write)
{
    if (function == ModbusFunction::None)
        return true;
    if (TableOf(function) == DeviceTable::None || write == IsReadFunction(function))
        return false;
    return IsRegisterFunction(function) == (area == WordArea);
}

QString AccessProblem(qint32 area, const MapWindow &w, const MapAccess &access, bool write)
{
    const char *what = write ? "write" : "read";
    if (!FitsArea(area, access.function, write)) {
        const QString allowed =
            area == WordArea ? (write ? QStringLiteral("6 or 16") : QStringLiteral("3 or 4"))
                             : (write ? QStringLiteral("5 or 15") : QStringLiteral("1 or 2"));
        return QStringLiteral("%1 is not a %2 function of a %3 area (%4)")
            .arg(FunctionName(access.function), QLatin1String(what), UnitName(area), allowed);
    }
    if (access.function != ModbusFunction::None &&
        quint64(access.base) + quint64(w.last - w.first) >= ModbusAddressCount)
        return QStringLiteral(
                   "the %1 base %2 puts the window's last index past Modbus address 65535")
            .arg(QLatin1String(what))
            .arg(access.base);
    return QString();
}

QString Range(qint64 first, qint64 last)
{
    return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
}

} // namespace

DeviceMap::DeviceMap(const QString &name) : name_(name) {}

DeviceMap DeviceMap::native()
{
    DeviceMap map(QStringLiteral("native"));
    map.native_ = true;
    const MapAccess coils{ModbusFunction::ReadCoils, NativeBase::Coil};
    const MapAccess coilWrites{ModbusFunction::WriteSingleCoil, NativeBase::Coil};
    // Every window spans its whole area: what lies past Modbus address 65535
    // is refused by locate rather than wrapped onto another register.
    map.areas_[InputBitArea] = {
        WholeArea(InputBitArea, {ModbusFunction::ReadDiscreteInputs, NativeBase::InputBitRead})};
    map.areas_[CoilArea] = {WholeArea(CoilArea, coils, coilWrites)};
    map.areas_[AuxBitArea] = {
        WholeArea(AuxBitArea, {ModbusFunction::ReadDiscreteInputs, NativeBase::AuxBitRead},
                  {ModbusFunction::WriteSingleCoil, NativeBase::AuxBitWrite})};
    map.areas_[WordArea] = {
        WholeArea(WordArea, {ModbusFunction::ReadInputRegisters, NativeBase::WordRead},
                  {ModbusFunction::WriteSingleRegister, NativeBase::WordWrite})};
    return map;
}

DeviceMap DeviceMap::generic()
{
    DeviceMap map(QStringLiteral("generic"));
    map.areas_[InputBitArea] = {
        Window(0, GenericBitCount - 1, {ModbusFunction::ReadDiscreteInputs, 0})};
    map.areas_[CoilArea] = {Window(0, GenericBitCount - 1, {ModbusFunction::ReadCoils, 0},
                                   {ModbusFunction::WriteSingleCoil, 0})};
    map.areas_[WordArea] = {
        Window(0, GenericHoldingWords - 1, {ModbusFunction::ReadHoldingRegisters, 0},
               {ModbusFunction::WriteSingleRegister, 0}),
        Window(GenericHoldingWords, WordAreaWordCount - 1, {ModbusFunction::ReadInputRegisters, 0}),
    };
    return map;
}

const QList<MapWindow> &DeviceMap::windows(qint32 area) const
{
    return IsArea(area) ? areas_[size_t(area)] : NoWindows;
}

QString DeviceMap::addWindow(qint32 area, const MapWindow &w)
{
    if (!IsArea(area))
        return QStringLiteral("there is no area %1 (areas are 0 to 3)").arg(area);
    if (w.first < 0 || w.last < w.first || w.last >= AreaSize(area))
        return QStringLiteral("indexes %1 are not a range within the area's %2 %3")
            .arg(Range(w.first, w.last))
            .arg(AreaSize(area))
            .arg(UnitName(area, AreaSize(area)));
    if (w.read.function == ModbusFunction::None && w.write.function == ModbusFunction::None)
        return QStringLiteral("the window is neither read nor written");
    for (const bool write : {false, true}) {
        const QString problem = AccessProblem(area, w, write ? w.write : w.read, write);
        if (!problem.isEmpty())
            return problem;
    }
    // The driver reads bits a byte at a time from a byte boundary, so a read
    // window must hold whole bytes or some read of a bit in it would reach
    // outside it.
    const bool wholeBytes =
        w.first % orvex::BitsPerByte == 0 && (w.last + 1) % orvex::BitsPerByte == 0;
    if (orvex::IsBitArea(area) && w.read.function != ModbusFunction::None && !wholeBytes)
        return QStringLiteral(
                   "bits %1 are read a byte at a time: a read window starts at a multiple of 8 "
                   "and ends just before one")
            .arg(Range(w.first, w.last));
    for (const MapWindow &other : areas_[size_t(area)]) {
        if (w.first <= other.last && other.first <= w.last)
            return QStringLiteral("indexes %1 overlap the window %2")
                .arg(Range(w.first, w.last), Range(other.first, other.last));
    }
    areas_[size_t(area)].append(w);
    return QString();
}

ModbusFunction DeviceMap::FunctionFor(const MapAccess &access, qint64 units)
{
    if (units <= 1 || !IsSingleWrite(access.function))
        return access.function;
    return access.function == ModbusFunction::WriteSingleCoil
               ? ModbusFunction::WriteMultipleCoils
               : ModbusFunction::WriteMultipleRegisters;
}

std::optional<MapTarget> DeviceMap::locate(qint32 area, qint64 index, qint64 units,
                                           qint32 direction, QString *error) const
{
    return place(area, index, units, direction, true, error);
}

bool DeviceMap::reaches(qint32 area, qint64 index, qint64 units, qint32 direction,
                        QString *error) const
{
    return place(area, index, units, direction, false, error).has_value();
}

std::optional<MapTarget> DeviceMap::place(qint32 area, qint64 index, qint64 units, qint32 direction,
                                          bool limited, QString *error) const
{
    const auto refuse = [&](const QString &why) -> std::optional<MapTarget> {
        *error = QStringLiteral("map %1: %2").arg(name_, why);
        return std::nullopt;
    };
    if (!IsArea(area))
        return refuse(QStringLiteral("there is no area %1").arg(area));
    if (areas_[size_t(area)].isEmpty())
        return refuse(QStringLiteral("area %1 is not used").arg(area));
    if (units < 1)
        return refuse(QStringLiteral("a request of %1 %2 carries nothing")
                          .arg(units)
                          .arg(UnitName(area, units)));
    const qint64 last = index + units - 1;
    // Only a refusal says what was asked for: built then, not on every call.
    const auto what = [&] {
        return QStringLiteral("%1 %2 of area %3")
            .arg(UnitName(area, units), Range(index, last))
            .arg(area);
    };
    const MapWindow *window = nullptr;
    for (const MapWindow &w : areas_[size_t(area)])
        window = w.holds(index) ? &w : window;
    if (!window)
        return refuse(QStringLiteral("%1: outside every window").arg(what()));
    if (!window->holds(last))
        return refuse(QStringLiteral("%1: the range crosses the end of the window %2")
                          .arg(what(), Range(window->first, window->last)));

    const bool write = direction == orvex::WriteDirection;
    const MapAccess &access = write ? window->write : window->read;
    if (access.function == ModbusFunction::None) {
        if (write)
            return refuse(QStringLiteral("%1: %2 are read only")
                              .arg(what(), TableNoun(TableOf(window->read.function))));
        return refuse(QStringLiteral("%1: the map does not read them").arg(what()));
    }
    const ModbusFunction function = FunctionFor(access, units);
    if (limited && units > QuantityLimit(function))
        return refuse(QStringLiteral("%1: %2 %3 in one request of %4, at most %5")
                          .arg(what())
                          .arg(units)
                          .arg(IsRegisterFunction(function) ? QStringLiteral("registers")
                                                            : QStringLiteral("bits"))
                          .arg(FunctionName(function))
                          .arg(QuantityLimit(function)));
    const quint64 address = access.base + quint64(index - window->first);
    if (address + quint64(units) > ModbusAddressCount)
        return refuse(QStringLiteral("%1: would go to Modbus %2 %3, past 65535")
                          .arg(what(),
                               units == 1 ? QStringLiteral("address") : QStringLiteral("addresses"),
                               Range(qint64(address), qint64(address) + units - 1)));
    return MapTarget{function, quint16(address), quint16(units)};
}

qint32 DeviceMap::largestBlockLength() const
{
    // A block is at most this many units; the driver writes one coil per
    // request, so coil writes set no bound.
    constexpr qint64 NoBound = std::numeric_limits<qint32>::max();
    qint64 largest = NoBound;
    for (qint32 area = orvex::InputBitArea; area < orvex::AreaCount; ++area) {
        const bool bits = orvex::IsBitArea(area);
        for (const MapWindow &w : areas_[size_t(area)]) {
            if (w.read.function != ModbusFunction::None) {
                const qint64 limit = QuantityLimit(w.read.function);
                largest = std::min(largest, bits ? limit / orvex::BitsPerByte : limit);
            }
            if (!bits && w.write.function != ModbusFunction::None)
                largest = std::min<qint64>(largest,
                                           QuantityLimit(ModbusFunction::WriteMultipleRegisters));
        }
    }
    return largest == NoBound ? 0 : qint32(largest);
}
