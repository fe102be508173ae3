/*
 * Supplies the planner with the limits and line settings it works from, and with the units a block
 * covers. A station without an entry of its own uses the defaults. Read counts, turnaround and
 * block bounds are forced into range silently, while baud and stop bits are checked by problem(),
 * which PlanWireTime and PriceBlocks ask before pricing.
 */
#include "planning/planner/plan_types.h"

#include <QtCore/QtGlobal>

namespace orvex {
namespace planner {

namespace {
constexpr int StartBits = 1;
constexpr int DataBits = 8;
constexpr int MinStopBits = 1;
constexpr int MaxStopBits = 2;
} // namespace

int StationLimits::countLimit(int area) const
{
    const int modbus = IsBitArea(area) ? maxReadBits / BitsPerByte : maxReadRegisters;
    // At least 1, or AppendPieces would never advance. With the defaults a bit read stops at 125
    // bytes, not at 2000 / 8 = 250.
    return qMax(1, qMin(blockLimit, modbus));
}

bool StationLimits::allowsGap(int gapUnits) const
{
    // Touching or overlapping neighbours may join even under noGaps.
    if (gapUnits <= 0)
        return true;
    if (noGaps)
        return false;
    return maxGap < 0 || gapUnits <= maxGap;
}

const StationLimits &PlanLimits::of(int station) const
{
    const auto found = stations.constFind(station);
    return found == stations.constEnd() ? defaults : *found;
}

StationLimits &PlanLimits::edit(int station)
{
    auto found = stations.find(station);
    // The new entry is a copy, so later changes to the defaults no longer reach this station.
    if (found == stations.end())
        found = stations.insert(station, defaults);
    return *found;
}

int CostModel::bitsPerCharacter() const
{
    return StartBits + DataBits + (parity ? 1 : 0) + qBound(MinStopBits, stopBits, MaxStopBits);
}

qint64 CostModel::turnaroundUs(int station) const
{
    return qBound<qint64>(0, measuredTurnaroundUs.value(station, turnaroundEstimateUs),
                          MaxTurnaroundUs);
}

QString CostModel::problem() const
{
    if (baud <= 0 || baud > MaxBaud)
        return QStringLiteral("the baud rate must lie in 1-%1 (got %2)").arg(MaxBaud).arg(baud);
    if (stopBits < MinStopBits || stopBits > MaxStopBits)
        return QStringLiteral("stop bits must be 1 or 2 (got %1)").arg(stopBits);
    return QString();
}

// A block may come from outside (a refused request, the driver's own plan),
// so its bounds are computed wide and kept within the table.
int Block::firstUnit() const
{
    return qBound(0, address, ModbusTableUnits);
}

int Block::endUnit() const
{
    const qint64 units = IsBitArea(area) ? qint64(count) * BitsPerByte : qint64(count);
    // A negative count gives an empty range; bit address 65528 with 2 bytes ends at 65536, not
    // 65544.
    return int(qBound(qint64(firstUnit()), qint64(address) + units, qint64(ModbusTableUnits)));
}

bool Block::operator==(const Block &o) const
{
    return station == o.station && area == o.area && address == o.address && count == o.count &&
           variables == o.variables;
}

} // namespace planner
} // namespace orvex
