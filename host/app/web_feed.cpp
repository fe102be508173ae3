#include "app/web_feed.h"

#include "units/time_units.h"

#include "model/snapshot.h"
#include "model/snapshot_text.h"
#include "views/exchange_json.h"

#include <QtCore/QDateTime>

#include <utility>

WebFeed::WebFeed(WebFeedTarget target, bool sumFraming, SnapshotTextBy textBy)
    : target_(std::move(target)), sumFraming_(sumFraming), textBy_(textBy)
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { push(); });
    timer_.start(WebPushIntervalMs);
}

void WebFeed::onSnapshot(const orvex::Snapshot &snapshot)
{
    // The snapshot carries both clocks: the exchanges' times follow from it.
    wallOffsetUs_ = snapshot.wallClockMs * MicrosecondsPerMs - snapshot.monotonicUs;
    haveClock_ = true;
    // A snapshot replaced before its push takes the writes it confirmed
    // with it, unless the newer one tells them on: /metrics counts each.
    QList<double> latenciesUntold;
    if (haveSnapshot_) {
        ++dropped_;
        latenciesUntold = frame_.writeLatenciesMs;
    }
    // Its text (the one the other outputs write, when the rules hold
    // nothing back) and what the view reads besides: the variables
    // themselves are not kept, so the loop can make the next snapshot of
    // them in place. With no other output writing the text, the variables
    // are kept instead until the view asks for it or a newer one comes:
    // writing tens of megabytes a snapshot costs more than the loop's one
    // copy of the list.
    const orvex::Snapshot published = filter_.filtered(snapshot);
    if (textBy_ == SnapshotTextBy::OtherOutputs)
        text_ = SnapshotTextOf(published);
    else
        unwritten_ = published;
    frame_ = published;
    // Let go rather than clear: clearing a list the loop still shares
    // makes an empty one of the same capacity (megabytes at this size).
    frame_.variables = {};
    frame_.writeLatenciesMs = latenciesUntold + frame_.writeLatenciesMs;
    haveSnapshot_ = true;
    if (snapshot.trigger == orvex::Snapshot::Trigger::Final)
        push();
}

void WebFeed::onExchange(const orvex::ExchangeEvent &event)
{
    if (!haveClock_) {
        wallOffsetUs_ = QDateTime::currentMSecsSinceEpoch() * MicrosecondsPerMs - event.doneUs;
        haveClock_ = true;
    }
    exchanges_.push_back(event);
    if (exchanges_.size() > size_t(WebExchangesPerPush)) {
        target_.countOnly(ExchangeCountJson(exchanges_.front()));
        exchanges_.pop_front();
    }
}

void WebFeed::push()
{
    for (const orvex::ExchangeEvent &e : exchanges_)
        target_.exchange(ExchangeJson(e, wallOffsetUs_, sumFraming_));
    exchanges_.clear();
    if (!haveSnapshot_)
        return;
    // Everything but the variables, which are many: the view reads those of
    // the text when it needs them.
    const QJsonObject summary = SnapshotJson(frame_, finished_);
    target_.snapshot(takeWriter(), summary);
    finished_.clear();
    haveSnapshot_ = false;
}

// The latest snapshot's text with the requests ended since the last push,
// as a writer that holds what it needs (and the feed no longer does).
SnapshotWriter WebFeed::takeWriter()
{
    if (textBy_ == SnapshotTextBy::OtherOutputs) {
        return [text = std::exchange(text_, SnapshotText()), finished = finished_] {
            return text.json(finished);
        };
    }
    return [snapshot = std::exchange(unwritten_, orvex::Snapshot()), finished = finished_] {
        return SnapshotText(snapshot).json(finished);
    };
}
