/*
 * Remembers what was last sent for each variable and judges from that whether to send it now.
 * begin() must run before judge(), as it gives last_ one entry per variable.
 */
#include "app/published_changes.h"

#include "app/same_text.h"

void PublishedChanges::begin(const orvex::Snapshot &snapshot)
{
    if (last_.size() != size_t(snapshot.variables.size()))
        last_.assign(size_t(snapshot.variables.size()), Last());
}

PublishedChanges::Send PublishedChanges::judge(int index, const orvex::VariableSnapshot &v,
                                               qint64 nowMs, bool forced)
{
    Last &l = last_[size_t(index)];
    const bool renamed = !SameText(l.name, v.name);
    const bool changed = !l.sent || renamed || l.quality != v.quality || l.everRead != v.everRead ||
                         l.bytes != v.bytes || !SameText(l.reason, v.reason);
    if (!changed && !forced && nowMs < l.nextResendMs)
        return Send::Nothing;
    const bool first = !l.sent || renamed;
    l.sent = true;
    if (changed) {
        l.name = v.name;
        l.bytes = v.bytes;
        l.quality = v.quality;
        l.everRead = v.everRead;
        l.reason = v.reason;
    }
    // The first round of resends is spread over one period by position; from
    // then on each variable keeps its own turn.
    const qint64 offset = first ? everyMs_ * index / qint64(last_.size()) : 0;
    // With a period of 60000 ms and 4 variables, index 2 first waits 60000 + 30000 ms, then 60000
    // after each sending. A change also restarts the wait.
    l.nextResendMs = nowMs + everyMs_ + offset;
    return changed ? Send::Change : Send::Resend;
}
