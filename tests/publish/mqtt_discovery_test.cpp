// The discovery configs on their own: the component each kind of variable
// becomes, ids that never collide for names that differ, and the payload
// of a write-only variable (no state to show) and of a stale-able one.
#include "publish/mqtt_discovery.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Checks functions that need neither a broker nor an event loop. Rows of a table are turned into
// variables and the component name that comes back is compared; ids are compared with one another
// and against an allowed alphabet; config payloads are parsed back from JSON, so members are
// compared rather than text. The config test builds two configs from one variable, flipping its
// access flags in between, so its second half depends on what the first half set.
struct ComponentCase {
    const char *type;
    int count;
    bool readable;
    bool writable;
    // Goes in as the second argument, apart from the variable's own writable flag: a single
    // writable uint16 is a sensor when this is false and a number when it is true.
    bool writes;
    const char *component;
};

const ComponentCase ComponentCases[] = {
    {"uint16", 1, true, true, false, "sensor"},
    {"uint16", 1, true, true, true, "number"},
    {"float32", 1, true, false, true, "sensor"}, // the station does not write it
    {"int32", 3, true, true, true, "sensor"},    // several values: text, no command
    {"bit", 1, true, false, false, "binary_sensor"},
    {"bit", 1, true, true, true, "switch"},
    {"bit", 8, true, true, true, "sensor"},
    {"uint16", 1, false, true, true, "number"}, // write-only, commanded
    {"uint16", 1, false, true, false, ""},      // write-only, nothing to show or do
};

TEST(MqttDiscovery, EachKindOfVariableBecomesItsComponent)
{
    for (const ComponentCase &c : ComponentCases) {
        DiscoveredVariable v;
        v.type = QLatin1String(c.type);
        v.count = c.count;
        v.readable = c.readable;
        v.writable = c.writable;
        EXPECT_EQ(DiscoveryComponent(v, c.writes), QLatin1String(c.component))
            << c.type << " x" << c.count << (c.writes ? " writes" : "");
    }
}

TEST(MqttDiscovery, IdsAreSafeAndNeverShared)
{
    EXPECT_EQ(DiscoveryId(QStringLiteral("Tank-1_level")), QStringLiteral("Tank-1_level"));
    const QString a = DiscoveryId(QStringLiteral("a.b"));
    const QString b = DiscoveryId(QStringLiteral("a/b"));
    // Already within the allowed alphabet, so an id made by merely turning '.' and '/' into '_'
    // would give a, b and c the same id.
    const QString c = DiscoveryId(QStringLiteral("a_b"));
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    // The '+' in the pattern rejects an empty id, so even an empty name has to yield at least one
    // character.
    for (const QString &id : {a, b, DiscoveryId(QStringLiteral("température")), DiscoveryId({})})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(id).hasMatch())
            << id.toStdString();
}

TEST(MqttDiscovery, ConfigNamesTheGatewaysTopicsAndTheUnit)
{
    const DiscoveryScope scope{QStringLiteral("ha"), QStringLiteral("plant/press"),
                               QStringLiteral("press 1"), true};
    DiscoveredVariable v;
    v.station = 3;
    v.name = QStringLiteral("oil/temp");
    v.type = QStringLiteral("int16");
    v.unit = QStringLiteral("°C");
    const DiscoveryConfig config = DiscoveryConfigOf(scope, v);
    // The space of "press 1" has become an underscore. Only the start is compared, so the rest of
    // the id may change its form without breaking this.
    EXPECT_TRUE(config.topic.startsWith(QStringLiteral("ha/sensor/orvex_press_1_")));
    const QJsonObject o = QJsonDocument::fromJson(config.payload).object();
    EXPECT_EQ(o[QLatin1String("state_topic")].toString(),
              QStringLiteral("plant/press/3/oil%2Ftemp"));
    EXPECT_EQ(o[QLatin1String("unit_of_measurement")].toString(), QStringLiteral("°C"));
    EXPECT_EQ(o[QLatin1String("availability")].toArray()[1].toObject()[QLatin1String("topic")],
              QStringLiteral("plant/press/3/state"));

    v.readable = false; // write-only: commanded blind, no state nor quality to follow
    v.writable = true;
    const QJsonObject w = QJsonDocument::fromJson(DiscoveryConfigOf(scope, v).payload).object();
    // The slash inside the name is escaped as %2F, which keeps "oil/temp" one topic level, with
    // /set as the level below it.
    EXPECT_EQ(w[QLatin1String("command_topic")].toString(),
              QStringLiteral("plant/press/3/oil%2Ftemp/set"));
    EXPECT_FALSE(w.contains(QLatin1String("state_topic")));
    EXPECT_EQ(w[QLatin1String("availability")].toArray().size(), 2);
    // The range of 16 signed bits, -2^15 to 2^15 - 1. A missing member would read as 0 and fail as
    // well.
    EXPECT_EQ(w[QLatin1String("min")].toDouble(), -32768);
    EXPECT_EQ(w[QLatin1String("max")].toDouble(), 32767);
}

} // namespace
