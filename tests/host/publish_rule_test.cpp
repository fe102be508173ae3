// Publishing rules: which of a run of values a publisher lets out under a
// deadband (absolute or percent), a minimum and a maximum interval, and that
// a change of quality goes out at once whatever they say.
#include "model/publish_rule.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonValue>

namespace {

struct Step {
    qint64 atMs;
    double value;
    orvex::Quality quality;
    bool published; // the publisher shows this value from now on
    bool due;       // let out by the maximum interval
};

orvex::Snapshot At(const Step &s)
{
    orvex::Snapshot snap;
    snap.monotonicUs = s.atMs * 1000;
    orvex::VariableSnapshot v;
    v.name = QStringLiteral("level");
    v.everRead = true;
    v.values.append(s.value);
    v.texts.append(QString::number(s.value));
    v.valueText = v.texts.first();
    v.quality = s.quality;
    snap.variables.append(v);
    return snap;
}

void Publish(const PublishRule &rule, const std::vector<Step> &steps)
{
    PublishFilter filter({rule});
    for (const Step &s : steps) {
        QVector<bool> due;
        const orvex::Snapshot out = filter.filtered(At(s), &due);
        const bool shown = out.variables.first().values.first() == s.value &&
                           out.variables.first().quality == s.quality;
        EXPECT_EQ(shown, s.published) << "at " << s.atMs << " ms, value " << s.value;
        EXPECT_EQ(due.first(), s.due) << "at " << s.atMs << " ms";
    }
}

constexpr orvex::Quality Good = orvex::Quality::Good;
constexpr orvex::Quality Stale = orvex::Quality::Stale;

TEST(PublishFilter, AnAbsoluteDeadbandHoldsSmallMovesBackFromTheLastPublishedValue)
{
    PublishRule rule;
    rule.deadband = 0.5;
    Publish(rule, {{0, 10.0, Good, true, false},
                   {100, 10.4, Good, false, false},
                   {200, 10.5, Good, false, false}, // not beyond 0.5 of 10.0
                   {300, 10.6, Good, true, false},
                   {400, 10.2, Good, false, false}, // 0.4 from 10.6
                   {500, 10.0, Good, true, false},
                   {600, 10.0, Stale, true, false}}); // quality: at once
}

TEST(PublishFilter, APercentDeadbandScalesWithTheLastPublishedValue)
{
    PublishRule rule;
    ASSERT_TRUE(ParseDeadbandText(QStringLiteral("2%"), &rule));
    Publish(rule, {{0, 1000, Good, true, false},
                   {10, 1019, Good, false, false},
                   {20, 1021, Good, true, false},
                   {30, 1041, Good, false, false}, // 2% of 1021 is 20.42
                   {40, 1042, Good, true, false}});
}

TEST(PublishFilter, IntervalsBoundHowOftenAndHowSeldomAValueGoesOut)
{
    PublishRule rule;
    rule.minIntervalMs = 1000;
    rule.maxIntervalMs = 5000;
    Publish(rule, {{0, 1, Good, true, false},
                   {500, 2, Good, false, false},   // too soon
                   {900, 3, Stale, true, false},   // quality: at once, even so
                   {1500, 4, Stale, false, false}, // too soon after that
                   {2000, 5, Stale, true, false},
                   {6000, 5, Stale, true, false},  // nothing new to hold back
                   {7000, 5, Stale, true, true}}); // the maximum passed: out again
}

// A list replaced while running puts another variable where a held one was:
// the publisher never shows the old variable's value under the new list, and
// the old variable's deadband does not hold the new one back.
TEST(PublishFilter, AReplacedListNeverShowsAnotherVariablesValue)
{
    orvex::VariableSpec level;
    level.name = QStringLiteral("level");
    level.deadband = QStringLiteral("5");
    PublishFilter filter = PublishFilter::of({level});
    filter.filtered(At({0, 10.0, Good, true, false}));
    orvex::Snapshot held = At({100, 11.0, Good, false, false});
    EXPECT_EQ(filter.filtered(held).variables.first().values.first(), 10.0) << "held by 5";

    orvex::Snapshot replaced = At({200, 11.0, Good, true, false});
    replaced.variables.first().name = QStringLiteral("flow");
    const orvex::Snapshot out = filter.filtered(replaced);
    EXPECT_EQ(out.variables.first().name, QStringLiteral("flow"));
    EXPECT_EQ(out.variables.first().values.first(), 11.0);
    replaced.monotonicUs += 100000;
    replaced.variables.first().values.first() = 11.5;
    EXPECT_EQ(filter.filtered(replaced).variables.first().values.first(), 11.5)
        << "level's deadband is not flow's";
}

TEST(PublishRule, EachFieldIsCheckedAtLoad)
{
    const QJsonValue None(QJsonValue::Undefined); // a field the entry leaves out
    const struct {
        QJsonValue deadband, minInterval, maxInterval;
        const char *field; // nullptr: taken
    } rows[] = {
        {0.5, None, None, nullptr},
        {QStringLiteral("2.5%"), 100, 1000, nullptr},
        {-1, None, None, "deadband"},
        {QStringLiteral("0.5"), None, None, "deadband"}, // a number is a number
        {QStringLiteral("x%"), None, None, "deadband"},
        {None, 1.5, None, "min_interval"},
        {None, None, -1, "max_interval"},
        {None, 2000, 1000, "max_interval"},
        {None, None, double(MaxPublishIntervalMs) + 1, "max_interval"},
    };
    for (const auto &r : rows) {
        PublishRule rule;
        const char *field = nullptr;
        QString problem;
        const bool ok =
            ReadPublishRule(r.deadband, r.minInterval, r.maxInterval, &rule, &field, &problem);
        EXPECT_EQ(ok, r.field == nullptr) << (r.field ? r.field : "taken");
        if (r.field && field) {
            EXPECT_STREQ(field, r.field);
        }
    }
}

} // namespace
