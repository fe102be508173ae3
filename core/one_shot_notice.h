// Telling the host that a one-shot read has ended.
#ifndef ORVEX_CORE_ONE_SHOT_NOTICE_H
#define ORVEX_CORE_ONE_SHOT_NOTICE_H

#include "core/driver.h"

#include <functional>

constexpr qint32 OneShotSucceeded = orvex::OnceReadEnded;
constexpr qint32 OneShotGivenUp = orvex::OnceReadGivenUp;

// Calls the host's callback for the head of the one-shot read queue, unless a
// later entry carries the same host key and sub-key: a read cut into pieces
// is reported once, when its last waiting piece ends. Caller holds the list
// lock and the queue is not empty.
void NotifyOneShotEnd(const Orvex &driver, const ComInfo &info, qint32 status)
    ORVEX_REQUIRES(driver.listLock);

// Reports as given up every one-shot read the purge is about to drop, by the
// same rule: an entry of the matching origin whose keys no later entry
// carries. Called before the entries are removed; caller holds the list lock.
void NotifyPurgedOneShots(const Orvex &driver, const ComInfo &info,
                          const std::function<bool(const VarItem &)> &purged)
    ORVEX_REQUIRES(driver.listLock);

#endif // ORVEX_CORE_ONE_SHOT_NOTICE_H
