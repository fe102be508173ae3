// What only the communication loop touches: the send queue, where the
// request in flight came from, and the turn counters of the scheduler.
// ComCommunication and DataCom work on it one call at a time (LoopTurn in
// core/loop_turn.h turns an overlapping call away), so it needs no lock;
// nothing a host thread calls reads or writes it.
#ifndef ORVEX_CORE_LOOP_STATE_H
#define ORVEX_CORE_LOOP_STATE_H

#include "orvex.h"

#include <QtCore/QList>

#include <atomic>

// Where the request in flight was built from.
enum RequestSource : qint32 {
    SourceCyclic = 0,
    SourceWrite = 1,
    SourceOnceRead = 2,
    SourceNone = 100, // no request built yet
};

struct LoopState {
    QList<CommFrame> sendQueue;
    qint32 requestSource = SourceNone;
    qint32 writeTurns = 0; // write turns in a row
    qint32 onceTurns = 0;  // one-shot read turns in a row
    // Set while a ComCommunication or DataCom call runs.
    std::atomic<bool> inUse{false};
};

#endif // ORVEX_CORE_LOOP_STATE_H
