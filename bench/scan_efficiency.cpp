#include "scan_efficiency.h"

#include "wire_time.h"

#include "core/driver.h"
#include "protocol/checksum.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace orvexbench {

namespace {

// Every read request is 8 bytes: station, function, address (2), quantity (2),
// CRC (2). Its reply is station, function, byte count, the data, CRC (2).
constexpr int ReadRequestBytes = 8;
constexpr int ReplyOverheadBytes = 5;
constexpr int StationOffset = 0;
constexpr int FunctionOffset = 1;
constexpr int ByteCountOffset = 2;
constexpr int BytesPerWord = 2;

// What a request-form count spans: bits for a count of bytes in a bit area,
// words in the word area.
long long Units(int area, long long count)
{
    return IsBitArea(area) ? count * BitsPerByte : count;
}

int BitBytes(long long bits)
{
    return int((bits + BitsPerByte - 1) / BitsPerByte);
}

int ReplyDataBytes(int area, long long extent)
{
    return IsBitArea(area) ? BitBytes(extent) : int(extent) * BytesPerWord;
}

// Bit reads start on a byte boundary (the driver's request form).
long long AlignedStart(int area, long long start)
{
    return IsBitArea(area) ? start - start % BitsPerByte : start;
}

// The read of extent bits or words and its reply.
WireExchange ReadOf(int area, long long extent)
{
    return WireExchange{ReadRequestBytes, ReplyOverheadBytes + ReplyDataBytes(area, extent)};
}

// The reply a PLC sends to frame: the right header, zero data, a sound CRC.
QByteArray ReplyTo(const CommFrame &frame)
{
    QByteArray reply(frame.expectedReplyLength, '\0');
    reply[StationOffset] = frame.request.at(StationOffset);
    reply[FunctionOffset] = frame.request.at(FunctionOffset);
    reply[ByteCountOffset] = char(frame.replyDataLength);
    const int crcAt = frame.expectedReplyLength - 2;
    const quint16 crc = CalcCrc16(reply.constData(), quint16(crcAt));
    reply[crcAt] = char(crc & 0xFF);
    reply[crcAt + 1] = char(crc >> 8);
    return reply;
}

// Half-open range [start, end) in bits or words.
struct Extent {
    int area;
    int station;
    long long start;
    long long end;
};

Extent FrameExtent(const VarItem &block)
{
    return Extent{block.area, block.station, block.address,
                  block.address + Units(block.area, block.count)};
}

bool Covered(const PlantVariable &v, const std::vector<Extent> &extents)
{
    for (const Extent &e : extents) {
        if (e.area == v.area && e.station == v.station && e.start <= v.index &&
            v.index + v.count <= e.end)
            return true;
    }
    return false;
}

using GroupKey = std::pair<int, int>; // (station, area)
using Interval = std::pair<long long, long long>;

std::map<GroupKey, std::vector<Interval>> GroupIntervals(const Plant &plant, int maxBlockLength)
{
    std::map<GroupKey, std::vector<Interval>> groups;
    for (const PlantVariable &v : plant.variables) {
        const long long window = Units(v.area, maxBlockLength);
        auto &list = groups[GroupKey(v.station, v.area)];
        // A variable longer than one request is read in window-sized pieces.
        for (long long from = v.index; from < v.index + v.count; from += window)
            list.emplace_back(from, std::min<long long>(from + window, v.index + v.count));
    }
    for (auto &group : groups)
        std::sort(group.second.begin(), group.second.end());
    return groups;
}

// Greedy cover of one group, optimal for windows that must hold whole
// intervals: the uncovered interval that starts first has to lie in some
// window; the window anchored at its start (rounded down to a byte boundary
// in a bit area) reaches furthest of all such windows, so it covers every
// uncovered interval any of them could.
void CoverGroup(int area, std::vector<Interval> intervals, long long window, ScanFigures &figures)
{
    std::vector<bool> covered(intervals.size(), false);
    for (size_t first = 0; first < intervals.size(); ++first) {
        if (covered[first])
            continue;
        const long long start = AlignedStart(area, intervals[first].first);
        long long reach = start;
        for (size_t j = first; j < intervals.size(); ++j) {
            if (!covered[j] && intervals[j].second <= start + window) {
                covered[j] = true;
                reach = std::max(reach, intervals[j].second);
            }
        }
        figures.exchanges.push_back(ReadOf(area, reach - start));
    }
}

// least[j] is the least time to read intervals 0..j-1; a run i..j-1 is one
// request from the aligned start of interval i to the furthest end in the run.
void FastestRuns(int area, const std::vector<Interval> &intervals, long long window, int baud,
                 ScanFigures &figures)
{
    const size_t n = intervals.size();
    std::vector<double> least(n + 1, 0);
    std::vector<size_t> runStart(n + 1, 0);
    for (size_t j = 1; j <= n; ++j) {
        least[j] = -1;
        long long reach = 0;
        for (size_t i = j; i-- > 0;) {
            reach = std::max(reach, intervals[i].second);
            const long long extent = reach - AlignedStart(area, intervals[i].first);
            if (extent > window)
                break;
            const WireExchange e = ReadOf(area, extent);
            const double time = least[i] + ExchangeWireSeconds(e.requestBytes, e.replyBytes, baud);
            if (least[j] < 0 || time < least[j]) {
                least[j] = time;
                runStart[j] = i;
            }
        }
    }
    std::vector<WireExchange> chosen;
    for (size_t j = n; j > 0; j = runStart[j]) {
        long long reach = 0;
        for (size_t i = runStart[j]; i < j; ++i)
            reach = std::max(reach, intervals[i].second);
        chosen.push_back(ReadOf(area, reach - AlignedStart(area, intervals[runStart[j]].first)));
    }
    figures.exchanges.insert(figures.exchanges.end(), chosen.rbegin(), chosen.rend());
}

} // namespace

long long ScanFigures::wireBytes() const
{
    long long bytes = 0;
    for (const WireExchange &e : exchanges)
        bytes += e.requestBytes + e.replyBytes;
    return bytes;
}

double ScanFigures::wireSeconds(int baud) const
{
    double seconds = 0;
    for (const WireExchange &e : exchanges)
        seconds += ExchangeWireSeconds(e.requestBytes, e.replyBytes, baud);
    return seconds;
}

ScanFigures DriverScan(const Plant &plant, int maxBlockLength)
{
    ComInfo info;
    info.maxBlockLength = maxBlockLength;
    info.defaultStation = 1;
    info.multiStation = plant.multiStation ? 1 : 0;
    auto driver = std::make_unique<Orvex>();
    driver->SetComInfo(&info);
    driver->ReCreatReadVarList(ToHostVars(plant));

    ScanFigures figures;
    std::vector<Extent> extents;
    const qsizetype blocks = driver->ReadList().size();
    for (qsizetype i = 0; i < blocks; ++i) {
        const CommFrame *frame = driver->ComCommunication();
        if (!frame) {
            figures.error = "the scheduler handed out no frame";
            break;
        }
        figures.exchanges.push_back(WireExchange{frame->requestLength, frame->expectedReplyLength});
        extents.push_back(FrameExtent(frame->item));
        const QByteArray reply = ReplyTo(*frame);
        if (driver->DataCom(reply, qint32(reply.size()))->resultCode != GoodExchange) {
            figures.error = "a well-formed reply was not taken";
            break;
        }
    }
    for (const PlantVariable &v : plant.variables)
        figures.coversAll = figures.coversAll && Covered(v, extents);
    return figures;
}

ScanFigures PerVariableScan(const Plant &plant)
{
    ScanFigures figures;
    for (const PlantVariable &v : plant.variables)
        figures.exchanges.push_back(ReadOf(v.area, v.count));
    return figures;
}

ScanFigures LowerBoundScan(const Plant &plant, int maxBlockLength)
{
    ScanFigures figures;
    for (const auto &group : GroupIntervals(plant, maxBlockLength)) {
        const int area = group.first.second;
        CoverGroup(area, group.second, Units(area, maxBlockLength), figures);
    }
    return figures;
}

ScanFigures LeastWireTimeScan(const Plant &plant, int maxBlockLength, int baud)
{
    ScanFigures figures;
    for (const auto &group : GroupIntervals(plant, maxBlockLength)) {
        const int area = group.first.second;
        FastestRuns(area, group.second, Units(area, maxBlockLength), baud, figures);
    }
    return figures;
}

} // namespace orvexbench
