// host_loop_bench: the CPU the host side of an exchange costs, without the
// kernel. The host tool's ExchangeLoop runs on a line that lives in memory (the
// request goes nowhere, the prepared reply comes back at once) and calls the
// driver's entry points directly, so one iteration is everything orvex-host
// does in user space for one exchange. Beside it, the two CRC-16 passes each
// 125-register reply gets (the host tool's own check and the driver's), and
// the same CRC done with a lookup table, for comparison.
#include "driver_terms.h"
#include "no_silence_clock.h"

#include "driver_api.h"
#include "exchange_loop.h"
#include "line.h"
#include "rtu_crc.h"

#include "protocol/checksum.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int Registers = 125;
constexpr int Station = 1;
constexpr int CrcBytes = 2;
constexpr char ReadInputRegisters = 0x04;
constexpr qint64 ResponseTimeoutUs = 1000000;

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

DriverApi LinkedDriver()
{
    DriverApi api;
    api.SetComInfo = &SetComInfo;
    api.ReCreatReadVarList = &ReCreatReadVarList;
    api.ComCommunication = &ComCommunication;
    api.DataCom = &DataCom;
    return api;
}

void BM_HostLoop125Registers(benchmark::State &state)
{
    static ComInfo info;
    info.maxBlockLength = Registers;
    info.defaultStation = Station;
    const DriverApi api = LinkedDriver();
    api.SetComInfo(&info);
    HostVar block;
    block.areaType = quint8(orvexbench::WordArea);
    block.addressText = QStringLiteral("0");
    block.count = Registers;
    api.ReCreatReadVarList(QList<HostVar>{block});

    MemoryLine line(ReadReply125());
    orvexbench::NoSilenceClock clock;
    ExchangeSettings settings;
    settings.timing.responseTimeoutUs = ResponseTimeoutUs;
    settings.baud = 115200;
    ExchangeLoop loop(api, line, clock, settings);
    for (auto _ : state) {
        ExchangeRecord record;
        loop.step(&record);
        if (record.resultCode != orvexbench::GoodExchange) {
            state.SkipWithError("the reply was not taken");
            break;
        }
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostLoop125Registers);

// The host tool's check of a 125-register reply (CRC over 253 bytes).
void BM_HostReplyCrc125Registers(benchmark::State &state)
{
    const QByteArray reply = ReadReply125();
    for (auto _ : state)
        benchmark::DoNotOptimize(HasGoodCrc(reply.constData(), int(reply.size())));
}
BENCHMARK(BM_HostReplyCrc125Registers);

// The driver's check of the same reply.
void BM_DriverReplyCrc125Registers(benchmark::State &state)
{
    const QByteArray reply = ReadReply125();
    const quint16 covered = quint16(reply.size() - CrcBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcCrc16(reply.constData(), covered));
    state.counters["bytes"] = covered;
}
BENCHMARK(BM_DriverReplyCrc125Registers);

// For comparison: the same CRC-16/MODBUS with a 256-entry table, one lookup
// per byte instead of eight shift-and-test steps. This is what either check
// would cost if it were table-driven.
class TableCrc16 {
public:
    TableCrc16()
    {
        for (int byte = 0; byte < TableSize; ++byte)
            table_[size_t(byte)] = Remainder(quint16(byte));
    }
    quint16 operator()(const char *data, int size) const
    {
        quint16 crc = CrcInitial;
        for (int i = 0; i < size; ++i)
            crc = quint16((crc >> 8) ^ table_[(crc ^ quint8(data[i])) & 0xFF]);
        return crc;
    }

private:
    static constexpr int TableSize = 256;
    static constexpr quint16 CrcInitial = 0xFFFF;
    static constexpr quint16 PolynomialReflected = 0xA001;
    static quint16 Remainder(quint16 value)
    {
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? quint16((value >> 1) ^ PolynomialReflected) : quint16(value >> 1);
        return value;
    }
    quint16 table_[TableSize];
};

void BM_TableCrc125Registers(benchmark::State &state)
{
    const QByteArray reply = ReadReply125();
    const int covered = int(reply.size()) - CrcBytes;
    const TableCrc16 crc;
    if (crc(reply.constData(), covered) != CalcCrc16(reply.constData(), quint16(covered))) {
        state.SkipWithError("the table CRC differs from the driver's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(crc(reply.constData(), covered));
}
BENCHMARK(BM_TableCrc125Registers);

} // namespace
