// The MQTT publisher's topics and payload pieces, made once per list of
// variables, never outlive the variable they were made for: after a rename,
// another station, unit or device place, or a reload that gives the list
// another length, every variable's topic and payload are those made afresh
// for it, byte for byte.
#include "app/mqtt_value_slots.h"
#include "app/published_of.h"
#include "publish/mqtt_payloads.h"
#include "publish/mqtt_topics.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString Prefix = QStringLiteral("plant/line1");

orvex::VariableSnapshot Word(int i)
{
    orvex::VariableSnapshot v;
    v.name = QStringLiteral("v%1").arg(i);
    v.station = 1 + i % 3;
    v.type = QStringLiteral("uint16");
    v.everRead = i % 4 != 3; // one in four never read
    v.quality = v.everRead ? orvex::Quality::Good : orvex::Quality::Bad;
    v.bytes = QByteArray(2, char(i));
    if (v.everRead) {
        v.values = {double(i)};
        v.texts = QStringList{QString::number(i)};
        v.integers = {qint64(i)};
        // Variables of one reply share a time, the others have their own.
        v.lastGoodWallMs = 1767225600000LL + (i / 2) * 250;
    }
    return v;
}

orvex::Snapshot Plant(int count)
{
    orvex::Snapshot s;
    for (int i = 0; i < count; ++i)
        s.variables.append(Word(i));
    return s;
}

// Every variable's topic and payload as made from scratch, without slots.
void ExpectFresh(const MqttValueSlots &cache, const orvex::Snapshot &s)
{
    MqttValueSlots::Times times;
    for (int i = 0; i < s.variables.size(); ++i) {
        const orvex::VariableSnapshot &v = s.variables[i];
        SCOPED_TRACE(v.name.toStdString());
        EXPECT_EQ(cache.at(i).topic, ValueTopic(Prefix, v.station, v.name));
        EXPECT_EQ(cache.payload(i, v, &times), ValuePayload(PublishedValueOf(s, v)));
    }
}

TEST(MqttValueSlots, AVariableChangedInItsPlaceGetsItsOwnTopicAndPayload)
{
    struct Case {
        const char *what;
        std::function<void(orvex::Snapshot &)> change;
    };
    const Case cases[] = {
        {"a rename", [](orvex::Snapshot &s) { s.variables[2].name = QStringLiteral("renamed"); }},
        {"a name that needs escaping",
         [](orvex::Snapshot &s) { s.variables[1].name = QStringLiteral("a/b+#"); }},
        {"another station", [](orvex::Snapshot &s) { s.variables[4].station = 200; }},
        {"a unit given", [](orvex::Snapshot &s) { s.variables[0].unit = QStringLiteral("m3/h"); }},
        {"a unit changed",
         [](orvex::Snapshot &s) {
             s.variables[0].unit = QStringLiteral("bar");
             s.variables[5].unit = QStringLiteral("\u00b0C");
         }},
        {"a device place",
         [](orvex::Snapshot &s) {
             s.variables[3].device = {QStringLiteral("holding"), 5, QStringLiteral("40006")};
         }},
        {"another device place",
         [](orvex::Snapshot &s) {
             s.variables[3].device = {QStringLiteral("coil"), 7, QStringLiteral("00008")};
         }},
        {"a reload with fewer variables",
         [](orvex::Snapshot &s) { s.variables.erase(s.variables.begin() + 3, s.variables.end()); }},
        {"a reload with more variables",
         [](orvex::Snapshot &s) {
             for (int i = 8; i < 12; ++i)
                 s.variables.append(Word(i));
         }},
        {"a reload that shifts every variable by one",
         [](orvex::Snapshot &s) { s.variables.removeFirst(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MqttValueSlots cache(Prefix);
        orvex::Snapshot s = Plant(8);
        // Earlier changes stay in: each list is followed from the last.
        s.variables[5].unit = QStringLiteral("kPa");
        cache.follow(s);
        ExpectFresh(cache, s);
        c.change(s);
        cache.follow(s);
        ExpectFresh(cache, s);
        // And back: the list as it was before the change.
        orvex::Snapshot before = Plant(8);
        cache.follow(before);
        ExpectFresh(cache, before);
    }
}

// A value, a quality or a time that moves changes the payload and nothing
// else: the slot stays, and what it makes is still the fresh payload.
TEST(MqttValueSlots, ValuesQualitiesAndTimesAreWrittenPerMessage)
{
    MqttValueSlots cache(Prefix);
    orvex::Snapshot s = Plant(6);
    s.variables[1].unit = QStringLiteral("m");
    s.variables[1].device = {QStringLiteral("input"), 2, QStringLiteral("30003")};
    cache.follow(s);
    const QString topic = cache.at(1).topic;
    orvex::VariableSnapshot &v = s.variables[1];
    v.values = {1.5};
    v.texts = QStringList{QStringLiteral("1.5")};
    v.integers.clear();
    v.quality = orvex::Quality::Stale;
    v.lastGoodWallMs += 999;
    s.variables[2].everRead = false;
    s.variables[2].values.clear();
    cache.follow(s);
    EXPECT_EQ(cache.at(1).topic, topic);
    ExpectFresh(cache, s);
}

// A snapshot's variables come from one block and another in turn: their
// times alternate, some a multiple of 256 ms apart, one past the
// four-digit years, and each payload carries its own.
TEST(MqttValueSlots, TimesOfBlocksInTurnAreEachTheirOwn)
{
    MqttValueSlots cache(Prefix);
    orvex::Snapshot s = Plant(8);
    const qint64 base = 1767225600000LL;
    const qint64 times[] = {base,       base + 256, base + 512,        base,
                            base + 256, base + 1,   253402300800000LL, base + 512};
    for (int i = 0; i < s.variables.size(); ++i) {
        s.variables[i].everRead = true;
        s.variables[i].quality = orvex::Quality::Good;
        s.variables[i].values = {double(i)};
        s.variables[i].lastGoodWallMs = times[i];
    }
    cache.follow(s);
    ExpectFresh(cache, s);
}

} // namespace
