// The exported entry points: thin forwarders to the one static driver
// instance, which lives from library load to unload.
#include "core/driver.h"
#include "vars/address_conversion.h"

#include <atomic>

namespace {

// Zero-initialised static storage: the settings pointer and the callback are
// null before the host hands them over.
Orvex g_driver;

// Kept for hosts that push them; nothing in the driver reads them.
std::atomic<qint32> g_flashRegisters[3];

} // namespace

extern "C" {

void SetComInfo(ComInfo *info) { g_driver.SetComInfo(info); }

void RegistCallBackFuncIntf(OrvexNotifyCallback callback, qint32 userValue)
{
    g_driver.RegistCallBackFuncIntf(callback, userValue);
}

void FlashLocalRegister(qint32 a, qint32 b, qint32 c)
{
    g_flashRegisters[0].store(a, std::memory_order_relaxed);
    g_flashRegisters[1].store(b, std::memory_order_relaxed);
    g_flashRegisters[2].store(c, std::memory_order_relaxed);
}

qint32 QueryFinishFlag() { return 1; }

qint32 PLCAddressChangeIntef(quint32 area, const QString &address)
{
    return ConvertPlcAddress(area, address);
}

} // extern "C"
