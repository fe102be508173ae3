// One simulated station's memory, laid out the way the driver addresses a PLC.
//
// Word area: one memory of 16-bit words. Word i is read by function 4 at
// Modbus address 30101 + i (also function 3 at 40101 + i) and written by
// functions 6 and 16 at 40101 + i, so a value written reads back at once.
// Reads reach words 0..35434 (addresses up to 65535), writes words 0..25434.
//
// Bit areas, one byte per bit (0 or 1):
// - area 0, inputs: bit i is read by function 2 at 10001 + i;
// - area 1, coils:  bit i is coil 1 + i (read by function 1, written by 5 and 15);
// - area 2:         bit i is read by function 2 at 10321 + i and written as
//                   coil 321 + i (function 5, also 15; function 1 reads it too).
// The driver's Modbus addresses of area 0 and area 1 from bit 320 on coincide
// with area 2's (10001 + 320 = 10321, 1 + 320 = 321), so in this model areas 0
// and 1 are 320 bits wide and area 2 starts right behind them: area 2 bit j is
// the same memory as coil 321 + j and discrete input 10321 + j. Area 2 extends
// to the end of the coil space (bits 0..65214); function 2 reaches its bits
// 0..55214 (input addresses up to 65535).
//
// Every accessor takes the station's lock, and the server answers each request
// under the same lock, so a multi-word write is never seen half done.
#ifndef ORVEX_SIM_PLC_MEMORY_H
#define ORVEX_SIM_PLC_MEMORY_H

#include <QtCore/QtGlobal>

#include <modbus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvexsim {

class PlcMemory {
public:
    // Modbus addresses of index 0 of each table.
    static constexpr int InputRegisterBase = 30101;   // word i read at 30101 + i
    static constexpr int HoldingRegisterBase = 40101; // word i written at 40101 + i
    static constexpr int CoilBase = 1;                // area 1 bit i is coil 1 + i
    static constexpr int DiscreteInputBase = 10001;   // area 0 bit i at 10001 + i
    static constexpr int AddressSpace = 65536;

    // Sizes of the model (see the header comment).
    static constexpr int WordCount = AddressSpace - InputRegisterBase;     // 35435
    static constexpr int LowBitAreaSize = 320;                             // areas 0 and 1
    static constexpr int CoilCount = AddressSpace - CoilBase;              // 65535
    static constexpr int InputBitCount = AddressSpace - DiscreteInputBase; // 55535
    static constexpr int Area2Size = CoilCount - LowBitAreaSize;           // 65215

    PlcMemory();
    PlcMemory(const PlcMemory &) = delete;
    PlcMemory &operator=(const PlcMemory &) = delete;

    // Out-of-range indexes read as 0 and writes to them are ignored.
    quint16 word(int i) const;
    void setWord(int i, quint16 v);
    bool bit(int area, int i) const;
    void setBit(int area, int i, bool v);

    // Several words under one lock: a consistent snapshot, an indivisible store.
    // Words outside the area read as 0 and are not stored.
    std::vector<quint16> words(int first, int count) const;
    void setWords(int first, const std::vector<quint16> &values);

    // Zeroes every word and bit.
    void clear();

    // Size of a bit area, 0 for an unknown area.
    static int bitCount(int area);

    // Answers one request (station byte first, CRC last, already checked)
    // through libmodbus on ctx, under the lock; for station 0 it is applied
    // and nothing is sent. Returns what modbus_reply returns. When given,
    // taken is counted up under the lock before the reply goes out: whoever
    // sees the count, or the reply, and then reads this memory sees the
    // request's effect.
    int answer(modbus_t *ctx, const quint8 *request, int length,
               std::atomic<quint64> *taken = nullptr);

private:
    // Refreshes the discrete-input copy of area 2 that a function-2 request
    // for [address, address + quantity) reads.
    void mirrorArea2Inputs(int address, int quantity);
    quint8 *bitCell(int area, int i);
    const quint8 *bitCell(int area, int i) const;

    mutable std::mutex lock_;
    std::vector<uint16_t> words_;
    std::vector<uint8_t> coils_;  // coil 1 + k at k: area 1, then area 2
    std::vector<uint8_t> inputs_; // input 10001 + k at k: area 0, then area 2's copy
    modbus_mapping_t mapping_;
};

} // namespace orvexsim

#endif // ORVEX_SIM_PLC_MEMORY_H
