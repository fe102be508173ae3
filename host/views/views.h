// The ways a run shows itself, each a sink of snapshots and events: a live
// table on a terminal, plain lines per scan otherwise, one JSON object per
// scan for scripts, and the trace of every frame. Which ones run is chosen
// once, where the sinks are made.
#ifndef ORVEX_HOST_VIEWS_VIEWS_H
#define ORVEX_HOST_VIEWS_VIEWS_H

#include "model/sink.h"

#include <QtCore/QStringList>

// A line per scan; request outcomes as they end; the statistics at the end.
class PlainView final : public SnapshotSink {
public:
    void onSnapshot(const orvex::Snapshot &snapshot) override;
    void onRequestFinished(const orvex::RequestOutcome &outcome) override;
};

// A JSON object per scan with the requests that ended since the one before;
// a closing object at the end for requests that ended after the last scan.
class JsonView final : public SnapshotSink {
public:
    void onSnapshot(const orvex::Snapshot &snapshot) override;
    void onRequestFinished(const orvex::RequestOutcome &outcome) override
    {
        unshown_.append(outcome);
    }

private:
    QList<orvex::RequestOutcome> unshown_;
};

// The live table, redrawn in place with ANSI escapes below whatever was on
// the screen before it (the plan stays readable above). The cursor is hidden
// while it runs and shown again at the end.
class TableView final : public SnapshotSink {
public:
    ~TableView() override { restore(); }
    void onSnapshot(const orvex::Snapshot &snapshot) override;
    void onRequestFinished(const orvex::RequestOutcome &outcome) override;

private:
    void restore();

    bool started_ = false;
    int drawnLines_ = 0;
    int columns_ = 0; // the terminal's size at the last drawing
    int rows_ = 0;
    QStringList events_; // the latest request outcomes, kept on screen
};

// Every request and reply in hex on standard error, with a time stamp
// (seconds since the start of the run) and its meaning.
class TraceView final : public SnapshotSink {
public:
    explicit TraceView(bool sumFraming) : sumFraming_(sumFraming) {}
    void onExchange(const orvex::ExchangeEvent &event) override;

private:
    bool sumFraming_;
};

#endif // ORVEX_HOST_VIEWS_VIEWS_H
