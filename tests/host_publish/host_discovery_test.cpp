// Home Assistant discovery as Home Assistant reads it: the retained configs
// orvex-host publishes for the demo line, each checked for the keys its
// component requires and for topics that are the gateway's own, then a value
// followed through the state topic and template its config names.
#include "publish_support.h"

#include "../host/cli_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int WaitMs = 15000;
constexpr int DemoVariables = 9;

// The keys Home Assistant refuses a config without, by component, beyond
// those every entity of a device needs (unique_id, device identifiers).
const QMap<QString, QStringList> Required{
    {S("sensor"), {S("state_topic")}},
    {S("binary_sensor"), {S("state_topic")}},
    {S("number"), {S("command_topic")}},
    {S("switch"), {S("command_topic")}},
};

QMap<QString, QJsonObject> Configs(const Subscriber &sub)
{
    QMap<QString, QJsonObject> configs;
    const QMap<QString, Received> latest = Latest(sub.messages());
    for (auto it = latest.begin(); it != latest.end(); ++it) {
        if (it.key().endsWith(S("/config")) && !it->payload.isEmpty())
            configs.insert(it.key(), Json(it->payload));
    }
    return configs;
}

TEST(HostDiscovery, ConfigsCarryTheRequiredKeysAndNameTheTopicsThatChange)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub;
    ASSERT_TRUE(sub.connect(broker.port(), S("#")));
    HostProcess host;
    ASSERT_TRUE(host.start({S("--mqtt"), broker.url(), S("--line-name"), S("demo"),
                            S("--mqtt-discovery"), S("homeassistant"), S("--mqtt-writes"),
                            S("--plain"), S("--poll-delay"), S("50")}));
    ASSERT_TRUE(sub.waitFor(
        [&](const QList<Received> &) { return Configs(sub).size() >= DemoVariables; }, WaitMs))
        << host.err().constData();
    const QMap<QString, QJsonObject> configs = Configs(sub);
    ASSERT_EQ(configs.size(), DemoVariables);
    static const QRegularExpression topicShape(
        S("^homeassistant/(sensor|binary_sensor|number|switch)/orvex_demo/s[0-9]+_[A-Za-z0-9_-]+/"
          "config$"));
    QSet<QString> uniqueIds;
    QMap<QString, QString> components;
    for (auto it = configs.begin(); it != configs.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QRegularExpressionMatch m = topicShape.match(it.key());
        ASSERT_TRUE(m.hasMatch());
        const QString component = m.captured(1);
        const QJsonObject c = it.value();
        components.insert(c[S("name")].toString(), component);
        for (const QString &key : Required.value(component))
            EXPECT_TRUE(c[key].isString() && c[key].toString().startsWith(S("orvex/demo/")))
                << key.toStdString();
        EXPECT_FALSE(c[S("unique_id")].toString().isEmpty());
        uniqueIds.insert(c[S("unique_id")].toString());
        EXPECT_FALSE(c[S("device")][S("identifiers")].toArray().isEmpty());
        // Believed only while the line, its station and the value itself are good.
        const QJsonArray availability = c[S("availability")].toArray();
        ASSERT_EQ(availability.size(), 3);
        EXPECT_EQ(availability[0][S("topic")].toString(), S("orvex/demo/state"));
        EXPECT_EQ(c[S("availability_mode")].toString(), S("all"));
        if (component == S("number")) {
            EXPECT_TRUE(c[S("min")].isDouble() && c[S("max")].isDouble());
            EXPECT_LT(c[S("min")].toDouble(), c[S("max")].toDouble());
        }
        if (component != S("switch") && component != S("number")) {
            EXPECT_FALSE(c.contains(S("command_topic"))) << "a sensor takes no command";
        }
    }
    EXPECT_EQ(uniqueIds.size(), configs.size()) << "every entity its own id";
    EXPECT_EQ(components[S("counter")], S("number"));
    EXPECT_EQ(components[S("lamp")], S("switch"));
    EXPECT_EQ(components[S("light")], S("sensor")) << "four bits are one text";
    EXPECT_EQ(components[S("toggles")], S("sensor"));

    // counter counts up: its state topic, read through its template's field,
    // shows the change.
    const QJsonObject counter =
        configs.value(S("homeassistant/number/orvex_demo/s1_counter/config"));
    const QString state = counter[S("state_topic")].toString();
    ASSERT_EQ(counter[S("value_template")].toString(), S("{{ value_json.value }}"));
    ASSERT_TRUE(sub.waitFor(
        [&](const QList<Received> &) {
            QSet<double> values;
            for (const Received &m : sub.on(state)) {
                const QJsonObject o = Json(m.payload);
                if (o[S("quality")] == S("good"))
                    values.insert(o[S("value")].toDouble());
            }
            return values.size() >= 2;
        },
        WaitMs))
        << "no change seen on " << state.toStdString();
    EXPECT_EQ(host.stop(), 0);
    // A clean stop keeps the configs (the entities stay known) and says the
    // line is offline, which their availability follows.
    const QMap<QString, Received> after = Latest(sub.messages());
    EXPECT_EQ(after.value(S("orvex/demo/state")).payload, QByteArray("offline"));
    EXPECT_FALSE(
        after.value(S("homeassistant/number/orvex_demo/s1_counter/config")).payload.isEmpty());
}

// The point model's unit is the entity's unit of measurement; a bit, which
// Home Assistant shows as on/off, carries none.
TEST(HostDiscovery, UnitsOfThePointModelAreTheUnitsOfMeasurement)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub;
    ASSERT_TRUE(sub.connect(broker.port(), S("homeassistant/#")));
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("vars.json")), R"([
  {"name": "counter", "station": 1, "area": 3, "address": "0", "type": "uint16", "unit": "rpm"},
  {"name": "wave",    "station": 1, "area": 3, "address": "4", "type": "float32", "unit": "°C"},
  {"name": "ramp",    "station": 1, "area": 3, "address": "2", "type": "uint16"},
  {"name": "lamp",    "station": 1, "area": 1, "address": "0.0", "unit": "state"}
])");
    HostProcess host;
    ASSERT_TRUE(host.start({S("--mqtt"), broker.url(), S("--line-name"), S("demo"), S("--vars"),
                            vars, S("--mqtt-discovery"), S("homeassistant"), S("--plain")}));
    ASSERT_TRUE(
        sub.waitFor([&](const QList<Received> &) { return Configs(sub).size() >= 4; }, WaitMs))
        << host.err().constData();
    QMap<QString, QJsonObject> byName;
    for (const QJsonObject &c : Configs(sub))
        byName.insert(c[S("name")].toString(), c);
    EXPECT_EQ(byName[S("counter")][S("unit_of_measurement")].toString(), S("rpm"));
    EXPECT_EQ(byName[S("wave")][S("unit_of_measurement")].toString(), S("°C"));
    EXPECT_FALSE(byName[S("ramp")].contains(S("unit_of_measurement")));
    EXPECT_FALSE(byName[S("lamp")].contains(S("unit_of_measurement")));
    EXPECT_EQ(host.stop(), 0);
}

TEST(HostDiscovery, WithoutMqttItIsRefused)
{
    HostProcess host;
    ASSERT_TRUE(host.start({S("--mqtt-discovery"), S("homeassistant"), S("--scans"), S("1")}));
    EXPECT_EQ(host.wait(WaitMs), 2);
    EXPECT_TRUE(host.err().contains("--mqtt-discovery needs --mqtt")) << host.err().constData();
}

} // namespace
