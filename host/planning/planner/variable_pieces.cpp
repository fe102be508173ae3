#include "planning/planner/variable_pieces.h"

namespace orvex {
namespace planner {

QString VariableProblem(const PlannedVariable &v)
{
    // Made only for a variable refused: the rule at any size is none.
    const auto who = [&v] {
        return QStringLiteral("variable %1")
            .arg(v.name.isEmpty() ? QStringLiteral("(unnamed)") : v.name);
    };
    if (v.area < InputBitArea || v.area >= AreaCount)
        return QStringLiteral("%1: area %2 is none of 0-3").arg(who()).arg(v.area);
    if (v.station < FirstStation || v.station > LastStation)
        return QStringLiteral("%1: station %2 is outside %3-%4")
            .arg(who())
            .arg(v.station)
            .arg(FirstStation)
            .arg(LastStation);
    if (v.length < 1)
        return QStringLiteral("%1: length %2 is not positive").arg(who()).arg(v.length);
    if (v.start < 0 || qint64(v.start) + v.length > ModbusTableUnits)
        return QStringLiteral("%1: units %2-%3 lie outside the table of %4")
            .arg(who())
            .arg(v.start)
            .arg(qint64(v.start) + v.length - 1)
            .arg(ModbusTableUnits);
    return QString();
}

int AlignDown(int area, int unit)
{
    return IsBitArea(area) ? unit - unit % BitsPerByte : unit;
}

int AlignUp(int area, int unit)
{
    return IsBitArea(area) ? AlignDown(area, unit + BitsPerByte - 1) : unit;
}

int CountOf(int area, int first, int end)
{
    const int units = AlignUp(area, end) - AlignDown(area, first);
    return IsBitArea(area) ? units / BitsPerByte : units;
}

void AppendPieces(const PlannedVariable &v, int id, int countLimit, QVector<Piece> *pieces)
{
    const int end = v.start + v.length;
    const int reach = IsBitArea(v.area) ? countLimit * BitsPerByte : countLimit;
    for (int from = v.start; from < end;) {
        // A bit read starts at the byte of its first bit, so a piece ends
        // where a read from that byte boundary would end.
        const int to = qMin(end, AlignDown(v.area, from) + reach);
        pieces->append(Piece{from, to, id});
        from = to;
    }
}

} // namespace planner
} // namespace orvex
