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

// Nothing may be thrown across the interface: a host written in C or built
// without exceptions would be terminated. The only exception the driver can
// meet is an allocation failure; the host then sees the call's neutral result.
template <typename R, typename F> R Guarded(R neutral, F &&call) noexcept
{
    try {
        return call();
    } catch (...) {
        return neutral;
    }
}

} // namespace

extern "C" {

void SetComInfo(ComInfo *info)
{
    g_driver.SetComInfo(info);
}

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

qint32 QueryFinishFlag()
{
    return 1;
}

qint32 PLCAddressChangeIntef(quint32 area, const QString &address)
{
    // Cutting a huge text at its points allocates; failing that, the text
    // counts as not convertible.
    return Guarded<qint32>(-1, [&] { return ConvertPlcAddress(area, address); });
}

qint32 AddListReadVar(const VarItem &item)
{
    return Guarded<qint32>(0, [&] { return g_driver.AddListReadVar(item); });
}

qint32 ReCreatReadVarList(const QList<HostVar> &vars)
{
    return Guarded<qint32>(0, [&] { return g_driver.ReCreatReadVarList(vars); });
}

qint32 AddListWriteVar(const VarItem &item, qint32 mode)
{
    return Guarded<qint32>(0, [&] { return g_driver.AddListWriteVar(item, mode); });
}

qint32 AddListOnceReadVar(VarItem &item, qint32 mode)
{
    return Guarded<qint32>(0, [&] { return g_driver.AddListOnceReadVar(item, mode); });
}

const CommFrame *ComCommunication()
{
    return Guarded<const CommFrame *>(nullptr, [] { return g_driver.ComCommunication(); });
}

const VarItem *DataCom(const QByteArray &reply, qint32 received)
{
    return Guarded<const VarItem *>(&g_driver.result,
                                    [&] { return g_driver.DataCom(reply, received); });
}

qint32 GetRegisterData(void *, qint32 area, const QString &address, qint32 station,
                       QByteArray &data, qint32 count)
{
    return Guarded<qint32>(
        0, [&] { return g_driver.GetRegisterData(area, address, station, data, count); });
}

qint32 SetRegisterData(const QString &name, qint32 area, const QString &address, qint32 station,
                       const QByteArray &data, qint32 count, qint32 hostKey, qint32 hostSubKey)
{
    return Guarded<qint32>(0, [&] {
        return g_driver.SetRegisterData(name, area, address, station, data, count, hostKey,
                                        hostSubKey);
    });
}

} // extern "C"
