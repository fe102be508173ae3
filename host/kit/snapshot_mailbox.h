// The snapshots a loop hands to the host's thread, between the two.
#ifndef ORVEX_HOST_KIT_SNAPSHOT_MAILBOX_H
#define ORVEX_HOST_KIT_SNAPSHOT_MAILBOX_H

#include "domain/line_types.h"

#include <deque>
#include <mutex>

namespace orvex {

// The snapshots waiting for the host's thread, in order. The host takes
// every one while it keeps up; when it is behind, the loop never waits for
// it: past a bound in count and in values held (one snapshot of a large
// plant, many of a small one: a 100 000-variable snapshot is tens of
// megabytes), the newest waiting one is replaced by the one
// after it, and counted. A snapshot is the whole state, so the latest is
// always there to take; what it tells of the time since the one before is
// carried over.
class SnapshotMailbox {
public:
    SnapshotMailbox() = default;
    SnapshotMailbox(const SnapshotMailbox &) = delete;
    SnapshotMailbox &operator=(const SnapshotMailbox &) = delete;
    // The loop has been waited for by now, but through a thread wait the
    // thread checker cannot see into: the lock its last put() released is
    // what orders that put() before this.
    ~SnapshotMailbox()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.clear();
    }

    // True when a delivery must be posted to take it (it was queued, not put
    // in the place of one already waiting).
    bool put(Snapshot &&snapshot)
    {
        const qsizetype size = snapshot.variables.size();
        std::lock_guard<std::mutex> lock(mutex_);
        const bool full = !waiting_.empty() && (int(waiting_.size()) >= MaxWaiting ||
                                                variablesWaiting_ + size > MaxVariablesWaiting);
        if (full) {
            ++replaced_;
            Snapshot &older = waiting_.back();
            variablesWaiting_ -= older.variables.size();
            // What a snapshot tells of the time since the one before (the
            // loop's notices, the latencies of the writes done) goes on in
            // the one that takes its place, or it would never be told.
            snapshot.notices = older.notices + snapshot.notices;
            snapshot.writeLatenciesMs = older.writeLatenciesMs + snapshot.writeLatenciesMs;
            older = std::move(snapshot);
        } else {
            waiting_.push_back(std::move(snapshot));
        }
        variablesWaiting_ += size;
        return !full;
    }
    Snapshot take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Snapshot s = std::move(waiting_.front());
        waiting_.pop_front();
        variablesWaiting_ -= s.variables.size();
        return s;
    }
    quint64 replaced() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return replaced_;
    }

private:
    static constexpr int MaxWaiting = 64;
    static constexpr qsizetype MaxVariablesWaiting = 100000;
    mutable std::mutex mutex_;
    std::deque<Snapshot> waiting_;
    qsizetype variablesWaiting_ = 0;
    quint64 replaced_ = 0;
};

} // namespace orvex

#endif // ORVEX_HOST_KIT_SNAPSHOT_MAILBOX_H
