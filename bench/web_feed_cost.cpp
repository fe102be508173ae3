// web_feed_bench: what the web view's feed costs the tool's event loop per
// exchange of a fast line. Taking an event is a copy, plus the counting form
// of the oldest one once more come than a push holds; a push turns at most a
// page's worth into the trace's JSON. The view itself is left out (its
// inputs here only keep the values alive), so these are the feed's own
// costs, the part that grows with the line's rate.
#include "app/web_feed.h"

#include "bench_application.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using orvexbench::App;

orvex::ExchangeEvent ReadOf125Registers()
{
    orvex::ExchangeEvent e;
    e.station = 1;
    e.request = QByteArray::fromHex("01047530007dd9f9");
    e.reply = QByteArray(255, '\0');
    e.reply[0] = 1;
    e.reply[1] = 4;
    e.reply[2] = char(250);
    e.expectedLength = 255;
    e.outcome = orvex::ExchangeOutcome::Good;
    e.sentUs = 1000;
    e.doneUs = 1400;
    e.resultText = QStringLiteral("good (1)");
    return e;
}

WebFeedTarget Discarding()
{
    const auto keep = [](const QJsonObject &o) { benchmark::DoNotOptimize(o); };
    const auto keepText = [](const SnapshotWriter &text, const QJsonObject &summary) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(summary);
    };
    return {keepText, keep, keep};
}

// An exchange taken while a push's worth is already waiting: the oldest is
// counted and dropped, as on a line faster than the page.
void BM_WebFeedTakesAnExchangeBeyondAPush(benchmark::State &state)
{
    App();
    WebFeed feed(Discarding(), false, SnapshotTextBy::FeedOnDemand);
    const orvex::ExchangeEvent e = ReadOf125Registers();
    for (int i = 0; i < WebExchangesPerPush; ++i)
        feed.onExchange(e);
    for (auto _ : state)
        feed.onExchange(e);
}
BENCHMARK(BM_WebFeedTakesAnExchangeBeyondAPush);

// One push of a full page of exchanges (their hex, time and meaning), per
// exchange pushed.
void BM_WebFeedPushesAPageOfExchanges(benchmark::State &state)
{
    App();
    WebFeed feed(Discarding(), false, SnapshotTextBy::FeedOnDemand);
    const orvex::ExchangeEvent e = ReadOf125Registers();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < WebExchangesPerPush; ++i)
            feed.onExchange(e);
        state.ResumeTiming();
        feed.push();
    }
    state.SetItemsProcessed(state.iterations() * WebExchangesPerPush);
}
BENCHMARK(BM_WebFeedPushesAPageOfExchanges);

} // namespace
