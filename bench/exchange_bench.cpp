// The driver's own cost per exchange: ComCommunication + DataCom with the
// reply bytes prepared in memory, so no line time is included.
#include "core/driver.h"
#include "protocol/checksum.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The CRC goes on low byte first, as Modbus RTU sends it: 0x1234 is appended as 0x34, 0x12.
QByteArray WithCrc(QByteArray bytes)
{
    const quint16 crc = CalcCrc16(bytes.constData(), quint16(bytes.size()));
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

// A well-formed reply of the length the frame expects, payload bytes varied.
QByteArray ReplyFor(const CommFrame &frame)
{
    // The expected length includes the two CRC bytes, which WithCrc adds back at the end.
    QByteArray body(frame.expectedReplyLength - 2, '\0');
    body[0] = char(frame.item.station);
    body[1] = frame.request.at(1);
    body[2] = char(frame.replyDataLength);
    // Payload starts after station, function and byte count. The product is cut to one byte, so i
    // = 9 gives 279, stored as 23.
    for (int i = 3; i < body.size(); ++i)
        body[i] = char(i * 31);
    return WithCrc(body);
}

// Holds a configured driver and the replies it will be fed. info is declared before driver and
// therefore destroyed after it, so the address given to SetComInfo stays valid for the driver's
// whole life.
struct Fixture {
    explicit Fixture(int multiStation = 0)
    {
        info.maxBlockLength = 125;
        info.defaultStation = 1;
        info.retryLimit = 2;
        info.multiStation = multiStation;
        driver->SetComInfo(&info);
    }
    // Runs the cyclic list once round and keeps the reply of every block, in
    // the order the scheduler will ask for them again.
    void PrepareReplies(int blocks)
    {
        // The reply is built from the frame just requested and handed back before the next
        // request, so each turn is a complete exchange and the driver moves on to the next block.
        for (int i = 0; i < blocks; ++i) {
            const CommFrame *frame = driver->ComCommunication();
            replies.push_back(ReplyFor(*frame));
            driver->DataCom(replies.back(), qint32(replies.back().size()));
        }
    }
    ComInfo info;
    std::unique_ptr<Orvex> driver = std::make_unique<Orvex>();
    std::vector<QByteArray> replies;
};

void BM_Exchange125Registers(benchmark::State &state)
{
    Fixture f;
    VarItem block;
    block.area = 3;
    block.address = 0;
    block.count = 125;
    block.station = 1;
    f.driver->AddListReadVar(block);
    // The list holds a single block, so one captured reply answers every pass of the timed loop.
    f.PrepareReplies(1);
    const QByteArray &reply = f.replies.front();
    for (auto _ : state) {
        const CommFrame *frame = f.driver->ComCommunication();
        benchmark::DoNotOptimize(frame);
        const VarItem *r = f.driver->DataCom(reply, qint32(reply.size()));
        // Without this check a driver that rejects the reply would still yield a time, and it
        // would pass for the cost of a good exchange.
        if (r->resultCode != 1) {
            state.SkipWithError("the prepared reply was not accepted");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Exchange125Registers);

void BM_ExchangeSingleRegisterWrite(benchmark::State &state)
{
    Fixture f;
    VarItem write;
    write.direction = 1;
    write.area = 3;
    write.address = 10;
    write.count = 1;
    write.station = 1;
    write.value = QByteArray::fromHex("3412");
    f.driver->AddListWriteVar(write, 1);
    // The first write runs outside the timed loop, because its request supplies the bytes for the
    // acknowledgement.
    const CommFrame *first = f.driver->ComCommunication();
    // The acknowledgement repeats the request's first six bytes: station, function and two 16-bit
    // fields.
    const QByteArray reply = WithCrc(first->request.left(6));
    f.driver->DataCom(reply, qint32(reply.size()));
    for (auto _ : state) {
        // The write is queued again on each pass, so the figure includes the queueing. The request
        // does not change, which is why one prepared acknowledgement fits all passes.
        f.driver->AddListWriteVar(write, 1);
        const CommFrame *frame = f.driver->ComCommunication();
        benchmark::DoNotOptimize(frame);
        if (f.driver->DataCom(reply, qint32(reply.size()))->resultCode != 1) {
            state.SkipWithError("the write acknowledgement was not accepted");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExchangeSingleRegisterWrite);

// One full scan of a 1 000-variable plant: words, coils and inputs scattered
// over the areas (single station) or over eight stations.
void BM_FullScan1000Variables(benchmark::State &state)
{
    const int multi = int(state.range(0));
    Fixture f(multi);
    QList<HostVar> vars;
    for (int i = 0; i < 1000; ++i) {
        HostVar v;
        // Areas and stations both follow i. For i = 7 this gives area 3, station 8, count 4,
        // spread 259 and address text "518"; for i = 6 it gives area 2, station 7, count 7, spread
        // 222 and text "27.6".
        v.areaType = quint8(i % 4);
        v.station = quint8(1 + i % 8);
        v.count = v.areaType == 3 ? 1 + i % 4 : 1 + i % 16;
        // 37 shares no factor with 4000, so the thousand values are all different.
        const int spread = (i * 37) % 4000;
        v.addressText = v.areaType == 3 ? QString::number(spread * 2)
                                        : QStringLiteral("%1.%2").arg(spread / 8).arg(spread % 8);
        v.name = QStringLiteral("v%1").arg(i);
        vars.append(v);
    }
    f.driver->ReCreatReadVarList(vars);
    // Replies are matched to requests by position alone, so the preparation must cover exactly one
    // round of the read list. One block more or less would pair requests with the replies of other
    // blocks.
    const int blocks = int(f.driver->ReadList().size());
    f.PrepareReplies(blocks);
    for (auto _ : state) {
        for (const QByteArray &reply : f.replies) {
            benchmark::DoNotOptimize(f.driver->ComCommunication());
            if (f.driver->DataCom(reply, qint32(reply.size()))->resultCode != 1)
                state.SkipWithError("a prepared reply was not accepted");
        }
    }
    state.counters["blocks"] = blocks;
    // An item is one exchange, not one scan, which keeps the rate comparable with the
    // single-exchange benchmarks.
    state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_FullScan1000Variables)->Arg(0)->Arg(1)->ArgName("multi_station");

} // namespace
