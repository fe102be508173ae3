// The driver's own terms the benchmark programs speak when they act as a host.
#ifndef ORVEX_BENCH_DRIVER_TERMS_H
#define ORVEX_BENCH_DRIVER_TERMS_H

namespace orvexbench {

constexpr int WordArea = 3;       // areas 0, 1, 2 hold bits, area 3 16-bit words
constexpr int BitsPerByte = 8;
constexpr int WordTextStep = 2;   // a word-area address text counts bytes: text 2n is word n
constexpr int GoodExchange = 1;   // DataCom's result code for an exchange that ended well
constexpr int WriteModeToPlc = 2; // SetRegisterData queues writes for the PLC

inline bool IsBitArea(int area) { return area != WordArea; }

} // namespace orvexbench

#endif // ORVEX_BENCH_DRIVER_TERMS_H
