// host_loop_bench: the CPU the host side of an exchange costs, without the
// kernel. The host tool's ExchangeLoop runs turn by turn on a line that lives
// in memory (the request goes nowhere, the prepared reply comes back at once)
// with the silence the tool keeps on a line without a wire (none), and calls
// the driver's entry points directly, so one iteration is everything
// orvex-host does in user space for one exchange. Beside it, the CRC work in
// that exchange: the one check of the 125-register reply, which the driver
// makes by table (the tool leaves the CRC of a reply the driver accepted to
// the driver), and the CRC the driver puts on the request, still bit-serial.
#include "driver_terms.h"
#include "linked_driver.h"

#include "line/line.h"
#include "loop/driver_api.h"
#include "loop/exchange_loop.h"
#include "modbus/modbus_codes.h"
#include "modbus/rtu_crc.h"

#include "protocol/checksum.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int Registers = 125;
constexpr int Station = 1;
constexpr char ReadInputRegisters = char(FunctionCode::ReadInputRegisters);
constexpr qint64 ResponseTimeoutUs = 1000000;
constexpr int Baud = 115200;
// Station, function, address and quantity: what a read request's CRC covers.
constexpr quint16 ReadRequestCovered = 6;

// A reply to "read 125 input registers" with a sound CRC.
QByteArray ReadReply125()
{
    QByteArray reply;
    reply.append(char(Station));
    reply.append(ReadInputRegisters);
    reply.append(char(2 * Registers)); // byte count
    for (int i = 0; i < Registers; ++i) {
        reply.append(char(i >> 8)); // register, high byte first
        reply.append(char(i & 0xFF));
    }
    AppendCrc(reply);
    return reply;
}

// A line whose other end answers every request with the same reply at once.
class MemoryLine final : public Line {
public:
    explicit MemoryLine(QByteArray reply) : reply_(std::move(reply)) {}
    bool send(const char *, int) override
    {
        left_ = int(reply_.size());
        return true;
    }
    int receive(char *buffer, int capacity, qint64) override
    {
        const int n = qMin(capacity, left_);
        std::memcpy(buffer, reply_.constData() + (reply_.size() - left_), size_t(n));
        left_ -= n;
        return n;
    }
    int discardInput() override { return 0; }
    QString errorText() const override { return QString(); }

private:
    QByteArray reply_;
    int left_ = 0;
};

void BM_HostLoop125Registers(benchmark::State &state)
{
    static ComInfo info;
    info.maxBlockLength = Registers;
    info.defaultStation = Station;
    const DriverApi api = orvexbench::LinkedDriver();
    api.SetComInfo(&info);
    HostVar block;
    block.areaType = quint8(orvexbench::WordArea);
    block.addressText = QStringLiteral("0");
    block.count = Registers;
    api.ReCreatReadVarList(QList<HostVar>{block});

    MemoryLine line(ReadReply125());
    SteadyClock clock;
    ExchangeSettings settings;
    settings.timing.responseTimeoutUs = ResponseTimeoutUs;
    settings.baud = Baud;
    settings.silenceUs = 0;
    ExchangeLoop loop(api, line, clock, settings);
    for (auto _ : state) {
        ExchangeRecord record;
        // The cyclic block is due on every turn, so no turn is idle.
        if (!loop.turn(&record) || record.resultCode != orvexbench::GoodExchange) {
            state.SkipWithError("the reply was not taken");
            break;
        }
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostLoop125Registers);

// The driver's check of the reply: its one CRC-16 (by table) over 253 bytes,
// the only CRC pass an accepted reply gets.
void BM_DriverReplyCrc125Registers(benchmark::State &state)
{
    const QByteArray reply = ReadReply125();
    const quint16 covered = quint16(reply.size() - RtuLength::Crc);
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcCrc16(reply.constData(), covered));
    state.counters["bytes"] = covered;
}
BENCHMARK(BM_DriverReplyCrc125Registers);

// The CRC the driver puts on the read request: the same CalcCrc16 over the
// six bytes before it.
void BM_RequestCrc(benchmark::State &state)
{
    const char request[ReadRequestCovered] = {
        char(Station),      // station
        ReadInputRegisters, // function
        0,
        0, // address, high byte first
        0,
        char(Registers), // quantity, high byte first
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(CalcCrc16(request, ReadRequestCovered));
    }
    state.counters["bytes"] = ReadRequestCovered;
}
BENCHMARK(BM_RequestCrc);

} // namespace
