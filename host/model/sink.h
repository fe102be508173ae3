// What receives a run as it goes: the views, and anything that publishes
// snapshots. Every call comes on the main thread, with plain values.
#ifndef ORVEX_HOST_MODEL_SINK_H
#define ORVEX_HOST_MODEL_SINK_H

#include <orvex/line_types.h>

class SnapshotSink {
public:
    virtual ~SnapshotSink() = default;
    // At each scan end, at a refresh, and once at the end (Trigger::Final).
    virtual void onSnapshot(const orvex::Snapshot &) {}
    // Every exchange, when the run was asked for exchange events.
    virtual void onExchange(const orvex::ExchangeEvent &) {}
    // A write or one-shot read has ended.
    virtual void onRequestFinished(const orvex::RequestOutcome &) {}
};

#endif // ORVEX_HOST_MODEL_SINK_H
