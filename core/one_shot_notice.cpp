#include "core/one_shot_notice.h"

#include "core/settings_access.h"

#include <algorithm>

void NotifyOneShotEnd(const Orvex &driver, const ComInfo &info, qint32 status)
{
    const VarItem &head = driver.onceReadQueue.first();
    const bool laterPieceWaits =
        std::any_of(driver.onceReadQueue.cbegin() + 1, driver.onceReadQueue.cend(),
                    [&head](const VarItem &e) {
                        return e.hostKey == head.hostKey && e.hostSubKey == head.hostSubKey;
                    });
    if (laterPieceWaits)
        return;
    const OrvexNotifyCallback callback = driver.callback.load(std::memory_order_acquire);
    if (callback)
        callback(Load(info.notificationTag), head.hostKey, head.hostSubKey, status);
}
