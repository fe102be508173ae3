// The station memory behind libmodbus's mapping tables.
#include "sim/plc_memory.h"

#include <algorithm>

namespace orvexsim {

namespace {

constexpr int FunctionReadDiscreteInputs = 0x02;
// Request layout after the station byte: function, address (2), quantity (2).
constexpr int FunctionOffset = 1;
constexpr int AddressOffset = 2;
constexpr int QuantityOffset = 4;
constexpr int ReadRequestLength = 8;

// Where area 2 begins in the discrete input table: 10321 is its bit 0.
constexpr int Area2InputAddress = PlcMemory::DiscreteInputBase + PlcMemory::LowBitAreaSize;

int BigEndian16(const quint8 *at)
{
    return (int(at[0]) << 8) | int(at[1]);
}

} // namespace

PlcMemory::PlcMemory()
    : words_(WordCount, 0), coils_(CoilCount, 0), inputs_(InputBitCount, 0), mapping_()
{
    // Both register tables are the one word memory: holding register 40101 + i
    // and input register 30101 + i land on words_[i].
    mapping_.start_input_registers = InputRegisterBase;
    mapping_.nb_input_registers = WordCount;
    mapping_.tab_input_registers = words_.data();
    mapping_.start_registers = HoldingRegisterBase;
    mapping_.nb_registers = AddressSpace - HoldingRegisterBase;
    mapping_.tab_registers = words_.data();
    // Coil 1 + k is coils_[k]; discrete input 10001 + k is inputs_[k]. From
    // k = 320 on both are area 2, whose input side is refreshed per request.
    mapping_.start_bits = CoilBase;
    mapping_.nb_bits = CoilCount;
    mapping_.tab_bits = coils_.data();
    mapping_.start_input_bits = DiscreteInputBase;
    mapping_.nb_input_bits = InputBitCount;
    mapping_.tab_input_bits = inputs_.data();
}

int PlcMemory::bitCount(int area)
{
    switch (area) {
    case 0:
    case 1:
        return LowBitAreaSize;
    case 2:
        return Area2Size;
    default:
        return 0;
    }
}

quint8 *PlcMemory::bitCell(int area, int i)
{
    return const_cast<quint8 *>(static_cast<const PlcMemory *>(this)->bitCell(area, i));
}

const quint8 *PlcMemory::bitCell(int area, int i) const
{
    if (i < 0 || i >= bitCount(area))
        return nullptr;
    if (area == 0)
        return &inputs_[size_t(i)];
    if (area == 1)
        return &coils_[size_t(i)];
    return &coils_[size_t(LowBitAreaSize + i)];
}

quint16 PlcMemory::word(int i) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return (i >= 0 && i < WordCount) ? words_[size_t(i)] : 0;
}

void PlcMemory::setWord(int i, quint16 v)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (i >= 0 && i < WordCount)
        words_[size_t(i)] = v;
}

std::vector<quint16> PlcMemory::words(int first, int count) const
{
    std::vector<quint16> values(size_t(std::max(count, 0)), 0);
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t k = 0; k < values.size(); ++k) {
        const qint64 i = qint64(first) + qint64(k);
        if (i >= 0 && i < WordCount)
            values[k] = words_[size_t(i)];
    }
    return values;
}

void PlcMemory::setWords(int first, const std::vector<quint16> &values)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t k = 0; k < values.size(); ++k) {
        const qint64 i = qint64(first) + qint64(k);
        if (i >= 0 && i < WordCount)
            words_[size_t(i)] = values[k];
    }
}

bool PlcMemory::bit(int area, int i) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const quint8 *cell = bitCell(area, i);
    return cell != nullptr && *cell != 0;
}

void PlcMemory::setBit(int area, int i, bool v)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (quint8 *cell = bitCell(area, i))
        *cell = v ? 1 : 0;
}

void PlcMemory::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::fill(words_.begin(), words_.end(), 0);
    std::fill(coils_.begin(), coils_.end(), 0);
    std::fill(inputs_.begin(), inputs_.end(), 0);
}

void PlcMemory::mirrorArea2Inputs(int address, int quantity)
{
    const int begin = std::max(address, Area2InputAddress);
    const int end = std::min(address + quantity, AddressSpace);
    // Input 10001 + k and coil 1 + k share the index k, so the copy is 1:1.
    for (int a = begin; a < end; ++a)
        inputs_[size_t(a - DiscreteInputBase)] = coils_[size_t(a - DiscreteInputBase)];
}

int PlcMemory::answer(modbus_t *ctx, const quint8 *request, int length, std::atomic<quint64> *taken)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (taken)
        taken->fetch_add(1);
    if (length >= ReadRequestLength && request[FunctionOffset] == FunctionReadDiscreteInputs)
        mirrorArea2Inputs(BigEndian16(request + AddressOffset),
                          BigEndian16(request + QuantityOffset));
    return modbus_reply(ctx, request, length, &mapping_);
}

} // namespace orvexsim
