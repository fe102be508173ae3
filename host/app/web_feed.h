// What the web view is fed from a run, without slowing the line: snapshots
// and exchanges are taken as they come (a copy each, on the main thread) and
// handed to the view on a timer, the latest snapshot only and at most a
// page's worth of exchanges per push. Exchanges beyond that are still
// counted in /metrics, and counted as not pushed.
#ifndef ORVEX_HOST_APP_WEB_FEED_H
#define ORVEX_HOST_APP_WEB_FEED_H

#include "model/publish_rule.h"
#include "model/sink.h"
#include "model/snapshot_text.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QTimer>

#include <deque>
#include <functional>

// A snapshot's --json object text, written when called.
using SnapshotWriter = std::function<QByteArray()>;

// The view's inputs, as the feed calls them.
struct WebFeedTarget {
    // The --json object's text, for the view to write when it needs it, and
    // the same object without its variables (what the view reads of every
    // snapshot).
    std::function<void(SnapshotWriter text, const QJsonObject &summary)> snapshot;
    std::function<void(const QJsonObject &)> exchange;
    std::function<void(const QJsonObject &)> countOnly; // an exchange left out of the push
};

// Pushes at most this often; the page redraws at its own pace anyway.
constexpr int WebPushIntervalMs = 100;
// Exchanges pushed per interval at most, the newest kept.
constexpr int WebExchangesPerPush = 100;

// Who writes a snapshot's text. Another output that shows every snapshot
// (--json, the scan log) writes it anyway, and the feed takes that text,
// shared; otherwise the feed keeps the snapshot and writes its text only
// when the view asks, for a page, an API call or a scrape.
enum class SnapshotTextBy { OtherOutputs, FeedOnDemand };

class WebFeed final : public SnapshotSink {
public:
    WebFeed(WebFeedTarget target, bool sumFraming, SnapshotTextBy textBy);

    void onSnapshot(const orvex::Snapshot &snapshot) override;
    void onExchange(const orvex::ExchangeEvent &event) override;
    void onRequestFinished(const orvex::RequestOutcome &outcome) override
    {
        finished_.append(outcome);
    }

    // The variables' publishing rules (deadband, intervals), before the run.
    void setPublishRules(const PublishFilter &filter) { filter_ = filter; }

    // Hands over what is waiting (the timer calls it).
    void push();
    // Snapshots replaced by a newer one before they were pushed.
    quint64 droppedSnapshots() const { return dropped_; }

private:
    SnapshotWriter takeWriter();

    WebFeedTarget target_;
    bool sumFraming_;
    SnapshotTextBy textBy_;
    QTimer timer_;
    bool haveSnapshot_ = false;
    SnapshotText text_;         // of the latest snapshot, when others wrote it
    orvex::Snapshot unwritten_; // the latest snapshot, when its text waits for the view
    orvex::Snapshot frame_;     // the same without its variables
    quint64 dropped_ = 0;
    PublishFilter filter_;
    QList<orvex::RequestOutcome> finished_; // since the last snapshot pushed
    std::deque<orvex::ExchangeEvent> exchanges_;
    bool haveClock_ = false;
    qint64 wallOffsetUs_ = 0; // wall clock minus the kit's monotonic clock
};

#endif // ORVEX_HOST_APP_WEB_FEED_H
