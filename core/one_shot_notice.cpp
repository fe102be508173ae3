/*
 * Tells the host's callback that one-shot reads have ended, once for entries sharing both host
 * keys, by scanning the queue behind each candidate. It removes nothing, so callers notify first
 * and remove afterwards.
 */
#include "core/one_shot_notice.h"

#include "core/settings_access.h"

#include <algorithm>

namespace {

// True when an entry after position `at` carries the same host keys: the
// read it belongs to is reported when that entry ends.
bool LaterPieceWaits(const QList<VarItem> &queue, qsizetype at)
{
    const VarItem &entry = queue.at(at);
    return std::any_of(queue.cbegin() + at + 1, queue.cend(), [&entry](const VarItem &e) {
        return e.hostKey == entry.hostKey && e.hostSubKey == entry.hostSubKey;
    });
}

void Notify(const Orvex &driver, const ComInfo &info, const VarItem &entry, qint32 status)
{
    // Loaded once, so the null test and the call see the same pointer even if the host replaces
    // the callback in between.
    const OrvexNotifyCallback callback = driver.callback.load(std::memory_order_acquire);
    if (callback)
        callback(Load(info.notificationTag), entry.hostKey, entry.hostSubKey, status);
}

} // namespace

void NotifyOneShotEnd(const Orvex &driver, const ComInfo &info, qint32 status)
{
    if (!LaterPieceWaits(driver.OnceReadQueue(), 0))
        Notify(driver, info, driver.OnceReadQueue().first(), status);
}

void NotifyPurgedOneShots(const Orvex &driver, const ComInfo &info,
                          const std::function<bool(const VarItem &)> &purged)
{
    const QList<VarItem> &queue = driver.OnceReadQueue();
    const qint32 origin = Load(info.originMark);
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const VarItem &entry = queue.at(i);
        // The later entry counts even if it survives the purge. With keys A, B, A all purged and
        // of matching origin, index 0 is skipped and 1 and 2 are reported.
        if (purged(entry) && entry.originMark == origin && !LaterPieceWaits(queue, i))
            Notify(driver, info, entry, OneShotGivenUp);
    }
}
