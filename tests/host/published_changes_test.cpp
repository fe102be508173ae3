// What a publisher sends of each snapshot: every variable the first time,
// then only what changed (value bytes, quality, reason), and each unchanged
// one again once per period, the first round spread over the period.
#include "app/published_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using Send = PublishedChanges::Send;
constexpr qint64 EveryMs = 1000;
constexpr qint64 UsPerMs = 1000;

orvex::Snapshot Plant(int variables)
{
    orvex::Snapshot s;
    for (int i = 0; i < variables; ++i) {
        orvex::VariableSnapshot v;
        v.everRead = true;
        v.quality = orvex::Quality::Good;
        v.bytes = QByteArray(2, char(i));
        s.variables.append(v);
    }
    return s;
}

std::map<int, Send> Sent(PublishedChanges &changes, orvex::Snapshot &s, qint64 atMs,
                         const QVector<bool> *due = nullptr)
{
    s.monotonicUs = atMs * UsPerMs;
    std::map<int, Send> sent;
    changes.forEach(s, due, [&](int i, Send what) { sent[i] = what; });
    return sent;
}

TEST(PublishedChanges, EachKindOfChangeIsSentAndNothingElse)
{
    struct Case {
        const char *what;
        std::function<void(orvex::VariableSnapshot &)> change;
    };
    const Case cases[] = {
        {"value bytes", [](orvex::VariableSnapshot &v) { v.bytes[1] = 'x'; }},
        {"quality", [](orvex::VariableSnapshot &v) { v.quality = orvex::Quality::Stale; }},
        {"reason", [](orvex::VariableSnapshot &v) { v.reason = QStringLiteral("no reply"); }},
        {"first read", [](orvex::VariableSnapshot &v) { v.everRead = false; }},
        {"another variable in its place (a reload)",
         [](orvex::VariableSnapshot &v) { v.name = QStringLiteral("new"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PublishedChanges changes(EveryMs);
        orvex::Snapshot s = Plant(5);
        EXPECT_EQ(Sent(changes, s, 0).size(), 5u) << "everything the first time";
        EXPECT_TRUE(Sent(changes, s, 10).empty()) << "nothing changed";
        c.change(s.variables[3]);
        const std::map<int, Send> sent = Sent(changes, s, 20);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.begin()->first, 3);
        EXPECT_EQ(sent.begin()->second, Send::Change);
        EXPECT_TRUE(Sent(changes, s, 30).empty()) << "a change is sent once";
    }
}

TEST(PublishedChanges, ResendsComeOncePerPeriodSpreadOverIt)
{
    const int n = 100;
    PublishedChanges changes(EveryMs);
    orvex::Snapshot s = Plant(n);
    ASSERT_EQ(Sent(changes, s, 0).size(), size_t(n));
    // One snapshot every 100 ms for two periods: each variable is sent again
    // twice, never more than a period apart, and no tenth of a period carries
    // much more than a tenth of the variables.
    std::map<int, int> resends;
    for (qint64 t = 100; t <= 2 * EveryMs + EveryMs; t += 100) {
        const std::map<int, Send> sent = Sent(changes, s, t);
        EXPECT_LE(sent.size(), size_t(n / 10 + 1)) << "at " << t << " ms";
        for (const auto &[i, what] : sent) {
            EXPECT_EQ(what, Send::Resend);
            ++resends[i];
        }
        if (t == 2 * EveryMs) {
            EXPECT_EQ(resends.size(), size_t(n)) << "each within the first two periods";
        }
    }
    for (const auto &[i, count] : resends)
        EXPECT_GE(count, 2) << i;
    // A value whose publishing rule makes it due goes again at once.
    QVector<bool> due(n, false);
    due[5] = true;
    const std::map<int, Send> forced = Sent(changes, s, 3010, &due);
    ASSERT_EQ(forced.count(5), 1u);
    EXPECT_EQ(forced.at(5), Send::Resend);
    // A change starts the variable's period afresh.
    s.variables[7].bytes[0] = 'c';
    EXPECT_EQ(Sent(changes, s, 3050).at(7), Send::Change);
}

TEST(PublishedChanges, AnotherListSendsEverythingAgain)
{
    PublishedChanges changes(EveryMs);
    orvex::Snapshot s = Plant(4);
    Sent(changes, s, 0);
    orvex::Snapshot more = Plant(6);
    EXPECT_EQ(Sent(changes, more, 10).size(), 6u);
    EXPECT_TRUE(Sent(changes, more, 20).empty());
}

} // namespace
