// Telling the host that a one-shot read has ended.
#ifndef ORVEX_CORE_ONE_SHOT_NOTICE_H
#define ORVEX_CORE_ONE_SHOT_NOTICE_H

#include "core/driver.h"

constexpr qint32 OneShotSucceeded = 1;
constexpr qint32 OneShotGivenUp = 2;

// Calls the host's callback for the head of the one-shot read queue, unless a
// later entry carries the same host key and sub-key: a read cut into pieces
// is reported once, when its last waiting piece ends. Caller holds the list
// lock and the queue is not empty.
void NotifyOneShotEnd(const Orvex &driver, const ComInfo &info, qint32 status);

#endif // ORVEX_CORE_ONE_SHOT_NOTICE_H
