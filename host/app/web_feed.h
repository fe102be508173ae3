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

// The view's inputs, as the feed calls them.
struct WebFeedTarget {
    // The --json object's text, and the same object without its variables
    // (what the view reads of every snapshot).
    std::function<void(const QByteArray &json, const QJsonObject &summary)> snapshot;
    std::function<void(const QJsonObject &)> exchange;
    std::function<void(const QJsonObject &)> countOnly; // an exchange left out of the push
};

// Pushes at most this often; the page redraws at its own pace anyway.
constexpr int WebPushIntervalMs = 100;
// Exchanges pushed per interval at most, the newest kept.
constexpr int WebExchangesPerPush = 100;

class WebFeed final : public SnapshotSink {
public:
    WebFeed(WebFeedTarget target, bool sumFraming);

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
    WebFeedTarget target_;
    bool sumFraming_;
    QTimer timer_;
    bool haveSnapshot_ = false;
    SnapshotText text_;     // of the latest snapshot
    orvex::Snapshot frame_; // the same without its variables
    quint64 dropped_ = 0;
    PublishFilter filter_;
    QList<orvex::RequestOutcome> finished_; // since the last snapshot pushed
    std::deque<orvex::ExchangeEvent> exchanges_;
    bool haveClock_ = false;
    qint64 wallOffsetUs_ = 0; // wall clock minus the kit's monotonic clock
};

#endif // ORVEX_HOST_APP_WEB_FEED_H
