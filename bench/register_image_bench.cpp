// Cost of the register image: the host's reads of a whole area against a
// plain copy of the same bytes, and the per-element cost of multi-station
// reads and reply distribution as the station cell list grows.
//
// Read side by side: Get65536/Words against Copy65536/Words and
// Get65536/Bits against Copy65536/Bits give the ratio to memcpy (also in the counter
// ns_per_element); CellRead and CellReply at 64, 6 400 and 64 000 cells
// should show about the same items per second at every size.
#include "core/driver.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

constexpr qint32 WholeArea = 65536;
constexpr qint32 StationsOnLine = 32;
constexpr qint32 ElementsPerCall = 64;

struct Driver {
    explicit Driver(qint32 multiStation)
    {
        info.multiStation = multiStation;
        info.defaultStation = 1;
        info.maxBlockLength = 125;
        d->SetComInfo(&info);
    }
    ComInfo info;
    std::unique_ptr<Orvex> d = std::make_unique<Orvex>();
};

void CountElements(benchmark::State &state, qint64 perIteration)
{
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.counters["ns_per_element"] =
        benchmark::Counter(double(perIteration), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// A whole area read by the host, which keeps its array between reads as a
// polling host does: after the first call no allocation is left.
void BM_Get65536(benchmark::State &state, qint32 area, const char *address, qint64 bytesPerElement)
{
    Driver f(0);
    for (qint32 k = 0; k < WholeArea; ++k)
        f.d->image.words[k] = quint16(k * 31);
    for (int i = 0; i < BitAreaBytes; ++i)
        f.d->image.bits[1][i] = quint8(i * 37);
    const QString text = QString::fromLatin1(address);
    QByteArray data;
    for (auto _ : state) {
        f.d->GetRegisterData(area, text, 1, data, WholeArea);
        benchmark::DoNotOptimize(data.data());
    }
    CountElements(state, WholeArea);
    state.SetBytesProcessed(state.iterations() * bytesPerElement * WholeArea);
}

// A plain copy of the bytes the host receives for 65 536 elements: two per
// word, copied out of the image's own word storage, one per bit.
void BM_Copy65536(benchmark::State &state, qint64 bytesPerElement)
{
    Driver f(0);
    const QByteArray bitBytes(WholeArea, '\1');
    const char *source = bytesPerElement == 2 ? reinterpret_cast<const char *>(f.d->image.words)
                                              : bitBytes.constData();
    const qint64 bytes = bytesPerElement * WholeArea;
    QByteArray data(bytes, '\0');
    for (auto _ : state) {
        std::memcpy(data.data(), source, size_t(bytes));
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    CountElements(state, WholeArea);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Word cells of 32 stations (one station for the smallest list), created in
// station order: 64 000 cells are 32 stations of 2000 words. The measured
// calls touch the last station's cells, the ones created last.
qint32 FillCells(Orvex &d, qint32 cells)
{
    const qint32 stations = cells >= StationsOnLine * ElementsPerCall ? StationsOnLine : 1;
    const qint32 perStation = cells / stations;
    LockHolder lock(d.imageLock);
    for (qint32 s = 1; s <= stations; ++s)
        for (qint32 w = 0; w < perStation; ++w)
            d.FindStationCell(s, 3, w);
    return stations;
}

void BM_CellRead(benchmark::State &state)
{
    Driver f(1);
    const qint32 station = FillCells(*f.d, qint32(state.range(0)));
    const QString address = QStringLiteral("0");
    QByteArray data;
    for (auto _ : state) {
        f.d->GetRegisterData(3, address, station, data, ElementsPerCall);
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["cells"] = double(f.d->stationCells.size());
    CountElements(state, ElementsPerCall);
}

void BM_CellReply(benchmark::State &state)
{
    Driver f(1);
    const qint32 station = FillCells(*f.d, qint32(state.range(0)));
    CommFrame frame;
    frame.replyDataOffset = 3;
    frame.replyDataLength = 2 * ElementsPerCall;
    frame.item.area = 3;
    frame.item.station = station;
    f.d->sendQueue.append(frame);
    QByteArray reply(3 + 2 * ElementsPerCall + 2, '\0');
    for (int i = 3; i < reply.size(); ++i)
        reply[i] = char(i * 13);
    for (auto _ : state) {
        LockHolder lock(f.d->imageLock);
        f.d->CopyReplyToRegister(reply);
    }
    state.counters["cells"] = double(f.d->stationCells.size());
    CountElements(state, ElementsPerCall);
}

} // namespace

BENCHMARK_CAPTURE(BM_Get65536, Words, 3, "0", 2);
BENCHMARK_CAPTURE(BM_Copy65536, Words, 2);
BENCHMARK_CAPTURE(BM_Get65536, Bits, 1, "0.0", 1);
BENCHMARK_CAPTURE(BM_Copy65536, Bits, 1);
BENCHMARK(BM_CellRead)->Arg(64)->Arg(6400)->Arg(64000);
BENCHMARK(BM_CellReply)->Arg(64)->Arg(6400)->Arg(64000);
