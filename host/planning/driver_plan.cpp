/*
 * Finds out which requests the driver sends in one scan by running its cycle dry: each frame is
 * taken, recorded as a block with the variables it covers, and answered with a made-up reply of
 * zeros until the first request comes round again. The resulting plan is then priced in wire time,
 * set against a scan with one request per variable, and reported as text lines or as JSON. A block
 * refers to variables by their position in the list, so the reports must be given the same list,
 * in the same order, as the dry run.
 */
#include "planning/driver_plan.h"

#include "loop/coverage_index.h"
#include "planning/map_blocks.h"

#include <QtCore/QJsonArray>

#include <algorithm>

#include "loop/variable_state.h"
#include "modbus/frame_meaning.h"
#include "modbus/rtu_crc.h"
#include "model/value_format.h"
#include "planning/planner/wire_cost.h"

#include <vector>

namespace {

using orvex::BitsPerByte;
using orvex::WordArea;
constexpr int ReplyOverhead = 5; // station, function, byte count, CRC
// A cyclic list longer than this is not followed to its end.
constexpr int MaxPlanBlocks = 100000;

// The function a read of the area uses on the wire.
quint8 ReadFunctionOf(int area)
{
    switch (area) {
    case 1:
        return FunctionCode::ReadCoils;
    case WordArea:
        return FunctionCode::ReadInputRegisters;
    default:
        return FunctionCode::ReadDiscreteInputs;
    }
}

// How many indexes one count of a block spans. Bit areas are counted in bytes but indexed by bit,
// so a bit block of count 2 covers 16 indexes.
int UnitsPerCount(int area)
{
    return area == WordArea ? 1 : BitsPerByte;
}

QString RangeText(qint64 first, qint64 last)
{
    return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
}

QString ServedText(const PlanBlock &b, const QList<Variable> &variables)
{
    QStringList names;
    for (const int i : b.served)
        names.append(variables[i].name);
    return names.isEmpty() ? QStringLiteral("(none)") : names.join(QStringLiteral(", "));
}

// Where the block lands under its station's map, beside the driver's frame.
QString DeviceLine(const StationMaps &maps, const PlanBlock &b)
{
    const DeviceMap &map = maps.forStation(b.facts.station);
    const QString target = DeviceTargetText(map, b.facts);
    return QStringLiteral("map %1: %2")
        .arg(map.name(), target.isEmpty() ? QStringLiteral("not reached") : target);
}

} // namespace

// Builds the reply from the length the driver expects. With 9 expected bytes it holds station,
// function, a byte count of 4, four zeros and the CRC. A frame that expects nothing gets an empty
// reply.
QByteArray ZeroReply(const CommFrame &frame, bool sumFraming)
{
    const int expected = frame.expectedReplyLength;
    QByteArray reply;
    if (expected <= 0)
        return reply;
    // An RTU request carries its function code, which the reply must repeat. With sum framing, or
    // a request too short to hold one, the code is derived from the area instead.
    const bool rtuRequest = !sumFraming && frame.request.size() > RtuField::Function;
    reply.append(char(frame.item.station)); // station
    reply.append(char(rtuRequest ? quint8(frame.request[RtuField::Function])
                                 : ReadFunctionOf(frame.item.area)));
    reply.append(char(qMax(0, expected - ReplyOverhead))); // byte count
    while (reply.size() < expected - 2)
        reply.append('\0'); // data
    // The three header bytes are appended whatever the length, so a short expected length needs
    // this cut: with 4 expected, only station and function stay in front of the CRC.
    reply.truncate(qMax(0, expected - 2));
    AppendCrc(reply);
    return reply;
}

// Each frame taken from ComCommunication is answered through DataCom before the next is asked for,
// and what the plan needs from the frame is read before that answer. The plan stays incomplete
// only when MaxPlanBlocks is reached before the cycle closes.
Plan DryRunPlan(const DriverApi &api, const QList<Variable> &variables,
                const PlanSettings &settings)
{
    Plan plan;
    const CoverageIndex covered(variables, settings.multiStation);
    while (plan.blocks.size() < MaxPlanBlocks) {
        const CommFrame *frame = api.ComCommunication();
        if (!frame) {
            plan.complete = true; // nothing to read cyclically
            break;
        }
        const FrameFacts facts = FrameFacts::Of(*frame);
        const QByteArray reply = ZeroReply(*frame, settings.sumFraming);
        // Only the first block marks the end of the cycle: the frames A, B, C, A give three
        // blocks. The repeated A is answered like the others but not recorded, since it already
        // belongs to the next scan.
        if (!plan.blocks.isEmpty() && facts.sameRequest(plan.blocks.first().facts)) {
            plan.complete = true;
            api.DataCom(reply, qint32(reply.size()));
            break;
        }
        PlanBlock block{facts, frame->request, {}};
        // The callback receives positions in variables, which the reports later use to look up
        // names and indexes.
        covered.forEachCovered(facts, [&block](int i) { block.served.append(i); });
        std::sort(block.served.begin(), block.served.end()); // in the order of the file
        plan.blocks.append(block);
        api.DataCom(reply, qint32(reply.size()));
    }
    // No frame of the dry run may stay queued: whatever declares the list
    // next (the driver's own rebuild, or planned blocks) starts the real run,
    // and a left-over frame would be its first exchange while belonging to
    // no declared block.
    if (!plan.complete) {
        if (const CommFrame *frame = api.ComCommunication()) {
            const QByteArray reply = ZeroReply(*frame, settings.sumFraming);
            api.DataCom(reply, qint32(reply.size()));
        }
    }
    return plan;
}

// Lists the indexes a block reads although none of its served variables uses them. A word block at
// 10 with count 6 that serves 10-11 and 14 gives "12-13, 15"; a fully used block gives an empty
// text, which the callers take as nothing to report.
QString GapText(const PlanBlock &b, const QList<Variable> &variables)
{
    const int unit = UnitsPerCount(b.facts.area);
    const qint64 first = b.facts.address;
    const qint64 size = qint64(b.facts.count) * unit;
    std::vector<bool> used(size_t(size), false);
    // The variables the block serves, not every variable: a plan of many
    // blocks then costs what its blocks serve.
    for (const int i : b.served) {
        const Variable &v = variables[i];
        // Both ends are clipped to the block, because k - first must stay inside used: a variable
        // at 8 with 4 units marks only 10 and 11 in a block that starts at 10. The index is
        // widened before the sum so that the addition cannot overflow an int.
        for (qint64 k = qMax<qint64>(v.index, first);
             k < qMin<qint64>(qint64(v.index) + v.units(), first + size); ++k)
            used[k - first] = true;
    }
    QStringList ranges;
    for (qint64 k = 0; k < size; ++k) {
        if (used[k])
            continue;
        // end moves to the last unused unit of this run. The outer loop then resumes behind it, so
        // each run is reported once and the pass stays linear.
        qint64 end = k;
        while (end + 1 < size && !used[end + 1])
            ++end;
        ranges.append(RangeText(first + k, first + end));
        k = end;
    }
    return ranges.join(QStringLiteral(", "));
}

namespace {

double WireMs(double us)
{
    return us / double(MicrosecondsPerMs);
}

} // namespace

// Turns the plan into the planner's own block type for pricing. Frames of another direction than
// reading are dropped, so they add nothing to the wire time.
QList<orvex::planner::Block> DriverBlocks(const Plan &plan)
{
    QList<orvex::planner::Block> blocks;
    for (const PlanBlock &p : plan.blocks) {
        if (p.facts.direction == orvex::ReadDirection)
            blocks.append(orvex::planner::Block{p.facts.station, p.facts.area, p.facts.address,
                                                p.facts.count, p.served});
    }
    return blocks;
}

// Uses the same pricing function and cost model as OneRequestPerVariable, which is what makes the
// two times comparable. The result is in microseconds.
double PlanWireTimeUs(const Plan &plan, const orvex::planner::CostModel &cost)
{
    return orvex::planner::PriceBlocks(DriverBlocks(plan), cost).wireTimeUs;
}

// The yardstick for the plan: the cost of a scan in which no two variables share a request. Long
// variables are split at the block limit, so the number of requests can exceed the number of
// polled variables.
NaiveCost OneRequestPerVariable(const QList<Variable> &variables, const PlanSettings &s)
{
    // Each piece is priced as a block of its own, in the driver's request
    // form: a bit piece counts the bytes its bits lie in.
    QList<orvex::planner::Block> pieces;
    // At least 1, because a limit of 0 would make every piece empty and the loop below would never
    // end.
    const int limit = qMax(1, s.maxBlock);
    for (const Variable &v : variables) {
        if (!v.polled)
            continue; // a write-only variable is never read
        // Bits are rounded out to whole bytes from where the variable starts: 4 bits at index 6
        // lie in bits 6 to 9 and so take (6 + 4 + 7) / 8 = 2 bytes, though they would fit in one.
        qint64 left = v.area == WordArea
                          ? v.units()
                          : (v.index % BitsPerByte + v.units() + BitsPerByte - 1) / BitsPerByte;
        while (left > 0) {
            // With a limit of 120, a variable of 250 words becomes pieces of 120, 120 and 10.
            const qint64 piece = qMin<qint64>(left, limit);
            pieces.append(orvex::planner::Block{v.station, v.area, 0, int(piece), {}});
            left -= piece;
        }
    }
    const orvex::planner::PlanFigures figures = orvex::planner::PriceBlocks(pieces, s.cost);
    return NaiveCost{figures.requests, figures.wireTimeUs};
}

QStringList FormatPlan(const Plan &plan, const QList<Variable> &variables, const PlanSettings &s)
{
    QStringList lines;
    lines.append(QStringLiteral("plan: %1 request(s) per scan, %2 framing, %3-station mode, max "
                                "block %4 (words; bytes of 8 bits in bit areas)")
                     .arg(plan.blocks.size())
                     .arg(s.sumFraming ? QStringLiteral("sum") : QStringLiteral("CRC"))
                     .arg(s.multiStation ? QStringLiteral("multi") : QStringLiteral("single"))
                     .arg(s.maxBlock));
    for (int i = 0; i < plan.blocks.size(); ++i) {
        const PlanBlock &b = plan.blocks[i];
        const QString unit =
            b.facts.area == WordArea ? QStringLiteral("words") : QStringLiteral("bytes");
        // The request is described only under CRC framing; under sum framing the line ends after
        // the byte counts.
        const QString wire =
            s.sumFraming ? QString()
                         : QLatin1String("  ") +
                               DescribeRequest(b.request.constData(), int(b.request.size()), false);
        lines.append(
            QStringLiteral("  %1. station %2 area %3 (%4) index %5 count %6 %7, %8+%9 bytes%10")
                .arg(i + 1)
                .arg(b.facts.station)
                .arg(b.facts.area)
                .arg(AreaName(b.facts.area))
                .arg(b.facts.address)
                .arg(b.facts.count)
                .arg(unit)
                .arg(b.facts.requestLength)
                .arg(b.facts.expectedLength)
                .arg(wire));
        // The device line appears only when maps were given and at least one of them differs from
        // the driver's own.
        if (s.maps && !s.maps->allNative())
            lines.append(QStringLiteral("     device: %1").arg(DeviceLine(*s.maps, b)));
        lines.append(QStringLiteral("     serves: %1").arg(ServedText(b, variables)));
        const QString gaps = GapText(b, variables);
        if (!gaps.isEmpty())
            lines.append(QStringLiteral("     read along: %1 %2")
                             .arg(b.facts.area == WordArea ? QStringLiteral("words")
                                                           : QStringLiteral("bits"),
                                  gaps));
    }
    if (!plan.complete)
        lines.append(QStringLiteral("  (the cyclic list was not followed to its end)"));
    const NaiveCost naive = OneRequestPerVariable(variables, s);
    lines.append(
        QStringLiteral("wire time of one scan at %1 baud: %2 ms in %3 request(s); one request per "
                       "variable: %4 ms in %5 request(s)")
            .arg(s.cost.baud)
            .arg(WireMs(PlanWireTimeUs(plan, s.cost)), 0, 'f', 2)
            .arg(plan.blocks.size())
            .arg(WireMs(naive.wireUs), 0, 'f', 2)
            .arg(naive.requests));
    return lines;
}

namespace {

// Built from the same helpers as the text report, so both agree on names and gaps. "frame" is left
// out under sum framing and "read_along" when nothing is read in vain, so a consumer must treat
// both keys as optional.
QJsonObject PlanBlockJson(int index, const PlanBlock &b, const QList<Variable> &variables,
                          const PlanSettings &s)
{
    QJsonObject o;
    o[QLatin1String("n")] = index + 1;
    o[QLatin1String("station")] = b.facts.station;
    o[QLatin1String("area")] = AreaName(b.facts.area);
    o[QLatin1String("address")] = double(b.facts.address);
    o[QLatin1String("count")] = double(b.facts.count);
    o[QLatin1String("unit")] =
        b.facts.area == WordArea ? QStringLiteral("words") : QStringLiteral("bytes");
    o[QLatin1String("request_bytes")] = b.facts.requestLength;
    o[QLatin1String("reply_bytes")] = b.facts.expectedLength;
    if (!s.sumFraming)
        o[QLatin1String("frame")] =
            DescribeRequest(b.request.constData(), int(b.request.size()), false);
    o[QLatin1String("serves")] = ServedText(b, variables);
    const QString gaps = GapText(b, variables);
    if (!gaps.isEmpty())
        o[QLatin1String("read_along")] = gaps;
    return o;
}

} // namespace

QJsonObject PlanJson(const Plan &plan, const QList<Variable> &variables, const PlanSettings &s)
{
    QJsonArray requests;
    for (int i = 0; i < plan.blocks.size(); ++i)
        requests.append(PlanBlockJson(i, plan.blocks[i], variables, s));
    const NaiveCost naive = OneRequestPerVariable(variables, s);
    QJsonObject o;
    o[QLatin1String("requests")] = requests;
    o[QLatin1String("framing")] = s.sumFraming ? QStringLiteral("sum") : QStringLiteral("crc");
    o[QLatin1String("mode")] =
        s.multiStation ? QStringLiteral("multi-station") : QStringLiteral("single-station");
    o[QLatin1String("max_block")] = s.maxBlock;
    // False means that "requests" holds only the beginning of the cycle, and that "wire_ms" covers
    // just those blocks.
    o[QLatin1String("complete")] = plan.complete;
    o[QLatin1String("baud")] = s.cost.baud;
    // Unlike the text report, which rounds to two decimals, the JSON carries the milliseconds
    // unrounded.
    o[QLatin1String("wire_ms")] = WireMs(PlanWireTimeUs(plan, s.cost));
    o[QLatin1String("one_per_variable_requests")] = naive.requests;
    o[QLatin1String("one_per_variable_wire_ms")] = WireMs(naive.wireUs);
    return o;
}
