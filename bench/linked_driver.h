// The driver's entry points linked in, as a DriverApi, for the benchmarks
// that run the host tool's loop without loading liborvex.so by name.
#ifndef ORVEX_BENCH_LINKED_DRIVER_H
#define ORVEX_BENCH_LINKED_DRIVER_H

#include "loop/driver_api.h"

namespace orvexbench {

inline DriverApi LinkedDriver()
{
    DriverApi api;
    api.SetComInfo = &SetComInfo;
    api.ReCreatReadVarList = &ReCreatReadVarList;
    api.ComCommunication = &ComCommunication;
    api.DataCom = &DataCom;
    return api;
}

} // namespace orvexbench

#endif // ORVEX_BENCH_LINKED_DRIVER_H
