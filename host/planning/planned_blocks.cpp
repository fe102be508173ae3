#include "planning/planned_blocks.h"

using orvex::planner::Block;
using orvex::planner::PlannedVariable;

namespace {

// The driver's address text of a block's first unit: "byte.bit" in a bit
// area, twice the word index in the word area. The driver builds its frames
// from the index; the text is carried along for whoever looks at the item.
QString AddressTextOf(const Block &b)
{
    if (orvex::IsBitArea(b.area))
        return QStringLiteral("%1.0").arg(b.address / orvex::BitsPerByte);
    return QString::number(2 * qint64(b.address));
}

} // namespace

QList<PlannedVariable> ToPlannedVariables(const QList<Variable> &variables, bool multiStation,
                                          int defaultStation)
{
    QList<PlannedVariable> planned;
    planned.reserve(variables.size());
    for (const Variable &v : variables) {
        // A write-only variable (station 0's) has nothing to read: a block
        // for it would wait on a broadcast address nothing answers.
        if (v.polled)
            planned.append(PlannedVariable{v.name, multiStation ? v.station : defaultStation,
                                           v.area, v.index, v.units()});
    }
    return planned;
}

VarItem BlockItem(const Block &block, const QList<PlannedVariable> &variables, const ComInfo &info)
{
    VarItem item;
    item.hostKey = 0;
    item.hostSubKey = -1; // as the driver's own blocks: not a host request
    item.direction = orvex::ReadDirection;
    item.framingStamp = info.framing;
    item.originMark = info.originMark;
    QStringList names;
    for (int id : block.variables) {
        if (id >= 0 && id < int(variables.size()))
            names.append(variables[id].name);
    }
    item.name = names.join(QLatin1Char(','));
    item.addressText = AddressTextOf(block);
    item.area = block.area;
    item.address = block.address;
    item.station = block.station;
    item.count = block.count;
    return item;
}

int DeclareBlocks(const DriverApi &api, const ComInfo &info, const QList<Block> &blocks,
                  const QList<PlannedVariable> &variables)
{
    api.ReCreatReadVarList({}); // an empty list clears the cyclic list
    for (const Block &b : blocks)
        api.AddListReadVar(BlockItem(b, variables, info));
    return int(blocks.size());
}

quint64 RequestKey(int station, int area, int address, int count)
{
    return (quint64(quint32(address)) << 32) | (quint64(quint8(station)) << 24) |
           (quint64(quint8(area)) << 16) | quint64(quint16(count));
}
