// The driver linked into a benchmark program, reached through the entry
// points the host tool otherwise resolves by name from liborvex.so, so the
// host tool's loop runs on it unchanged.
#ifndef ORVEX_BENCH_LINKED_DRIVER_H
#define ORVEX_BENCH_LINKED_DRIVER_H

#include "host/loop/driver_api.h"

namespace orvexbench {

inline DriverApi LinkedDriver()
{
    DriverApi api;
    api.SetComInfo = &SetComInfo;
    api.RegistCallBackFuncIntf = &RegistCallBackFuncIntf;
    api.FlashLocalRegister = &FlashLocalRegister;
    api.QueryFinishFlag = &QueryFinishFlag;
    api.PLCAddressChangeIntef = &PLCAddressChangeIntef;
    api.AddListWriteVar = &AddListWriteVar;
    api.AddListOnceReadVar = &AddListOnceReadVar;
    api.GetRegisterData = &GetRegisterData;
    api.SetRegisterData = &SetRegisterData;
    api.AddListReadVar = &AddListReadVar;
    api.ReCreatReadVarList = &ReCreatReadVarList;
    api.ComCommunication = &ComCommunication;
    api.DataCom = &DataCom;
    return api;
}

} // namespace orvexbench

#endif // ORVEX_BENCH_LINKED_DRIVER_H
