#include "app/web_feed.h"

#include "units/time_units.h"

#include "model/snapshot.h"
#include "model/snapshot_text.h"
#include "views/exchange_json.h"

#include <QtCore/QDateTime>

namespace {

} // namespace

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
    latest_ = filter_.filtered(snapshot);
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
    orvex::Snapshot frame = latest_;
    frame.variables.clear();
    const QJsonObject summary = SnapshotJson(frame, finished_);
    target_.snapshot(SnapshotTextOf(latest_).json(finished_), summary);
    finished_.clear();
    haveSnapshot_ = false;
}
