// Construction and destruction of the driver instance, and the entry points
// that only store what the host hands over.
#include "core/driver.h"

#include "core/settings_access.h"

// The lists, the list lock, the result record's Qt values and the register
// store (zeroed image, no cells, its lock) are all made by the member
// initialisers, in declaration order.
Orvex::Orvex() = default;

// Members are destroyed in reverse declaration order: the register store with
// its cells, the result record, the list lock, then the send queue, one-shot
// queue, write queue and cyclic read list with every record they still own.
// Nothing is sent on unload.
Orvex::~Orvex() = default;

void Orvex::SetComInfo(ComInfo *info)
{
    settings.store(info, std::memory_order_release);
    if (!info)
        return;
    Store(info->resetField1, 0);
    Store(info->resetField2, 0);
}

void Orvex::RegistCallBackFuncIntf(OrvexNotifyCallback cb, qint32 userValue)
{
    callback.store(cb, std::memory_order_release);
    callbackUserValue.store(userValue, std::memory_order_relaxed);
}
