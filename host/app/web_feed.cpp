#include "app/web_feed.h"

#include "units/time_units.h"

#include "model/snapshot.h"
#include "model/snapshot_text.h"
#include "views/exchange_json.h"

#include <QtCore/QDateTime>

WebFeed::WebFeed(WebFeedTarget target, bool sumFraming)
    : target_(std::move(target)), sumFraming_(sumFraming)
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { push(); });
    timer_.start(WebPushIntervalMs);
}

void WebFeed::onSnapshot(const orvex::Snapshot &snapshot)
{
    // The snapshot carries both clocks: the exchanges' times follow from it.
    wallOffsetUs_ = snapshot.wallClockMs * MicrosecondsPerMs - snapshot.monotonicUs;
    haveClock_ = true;
    if (haveSnapshot_)
        ++dropped_;
    // Its text (the one the other outputs write, when the rules hold
    // nothing back) and what the view reads besides: the variables
    // themselves are not kept, so the loop can make the next snapshot of
    // them in place.
    const orvex::Snapshot published = filter_.filtered(snapshot);
    text_ = SnapshotTextOf(published);
    frame_ = published;
    frame_.variables.clear();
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
    target_.snapshot(text_.json(finished_), summary);
    text_ = SnapshotText();
    finished_.clear();
    haveSnapshot_ = false;
}
