// The driver's own terms the benchmark programs speak when they act as a
// host: the public header's named values, under the names the benchmarks use.
#ifndef ORVEX_BENCH_DRIVER_TERMS_H
#define ORVEX_BENCH_DRIVER_TERMS_H

#include <orvex/orvex.h>

namespace orvexbench {

using orvex::BitsPerByte;
using orvex::CoilArea;
using orvex::WordArea;
constexpr int WordTextStep = orvex::WordAddressTextStep; // text 2n is word n
constexpr int GoodExchange =
    orvex::ResultGood; // DataCom's result code for an exchange that ended well
constexpr int WriteModeToPlc = orvex::WriteToPlc; // SetRegisterData queues writes for the PLC

inline bool IsBitArea(int area)
{
    return orvex::IsBitArea(area);
}

} // namespace orvexbench

#endif // ORVEX_BENCH_DRIVER_TERMS_H
