/*
 * Builds the topic and JSON payload that announce one variable to Home Assistant.
 * DiscoveryComponent decides what the variable is shown as, and an empty answer there carries
 * through DiscoveryTopic to an empty config. Otherwise DiscoveryConfigOf puts together identity,
 * device, state, availability and command keys. Nothing is sent or remembered here: the result
 * depends only on the scope and the variable.
 */
#include "publish/mqtt_discovery.h"

#include "publish/mqtt_topics.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <limits>

namespace {

constexpr int DigestHexChars = 8;
// These two have to match what the gateway publishes on its state topics, and also the words
// QualityTemplate produces.
const char Online[] = "online";
const char Offline[] = "offline";
const char Manufacturer[] = "Orvex";

// The value topic's JSON ({"value","quality","time"}) read the way each
// component wants it.
const char NumberTemplate[] = "{{ value_json.value }}";
// A value of [1,2,3] is shown as the text 1,2,3.
const char ListTemplate[] = "{{ value_json.value | join(',') }}";
const char BitTemplate[] = "{{ 'ON' if value_json.value else 'OFF' }}";
// Any quality other than good counts as offline, including the "stale" a stopping gateway
// publishes.
const char QualityTemplate[] = "{{ 'online' if value_json.quality == 'good' else 'offline' }}";

bool IsBit(const DiscoveredVariable &v)
{
    return v.type == QLatin1String("bit");
}

bool IsWhole(const QString &type)
{
    return type != QLatin1String("float32");
}

QJsonObject Availability(const QString &topic, const char *valueTemplate = nullptr)
{
    QJsonObject a;
    a[QLatin1String("topic")] = topic;
    a[QLatin1String("payload_available")] = QLatin1String(Online);
    a[QLatin1String("payload_not_available")] = QLatin1String(Offline);
    if (valueTemplate)
        a[QLatin1String("value_template")] = QLatin1String(valueTemplate);
    return a;
}

// Home Assistant groups entities by the identifiers, so every variable of a station must get the
// same ones. They hold the line name too, which keeps station 1 of two lines apart.
QJsonObject Device(const DiscoveryScope &scope, int station)
{
    QJsonObject d;
    d[QLatin1String("identifiers")] =
        QJsonArray{QStringLiteral("orvex_%1_%2").arg(DiscoveryId(scope.lineName)).arg(station)};
    d[QLatin1String("name")] = QStringLiteral("%1 station %2").arg(scope.lineName).arg(station);
    d[QLatin1String("manufacturer")] = QLatin1String(Manufacturer);
    d[QLatin1String("model")] = QStringLiteral("Modbus station %1").arg(station);
    return d;
}

// The range a number entity lets a user give: the register type's own.
void NumberRange(const QString &type, QJsonObject *c)
{
    // The starting values are the uint16 range, which also serves any type not named below.
    double low = 0;
    double high = 65535;
    if (type == QLatin1String("int16")) {
        low = std::numeric_limits<qint16>::min();
        high = std::numeric_limits<qint16>::max();
    } else if (type == QLatin1String("uint32")) {
        high = std::numeric_limits<quint32>::max();
    } else if (type == QLatin1String("int32")) {
        low = std::numeric_limits<qint32>::min();
        high = std::numeric_limits<qint32>::max();
    } else if (type == QLatin1String("float32")) {
        // For float, min() is the smallest positive normal number, so the lower end has to be
        // -max().
        low = -double(std::numeric_limits<float>::max());
        high = double(std::numeric_limits<float>::max());
    }
    (*c)[QLatin1String("min")] = low;
    (*c)[QLatin1String("max")] = high;
    (*c)[QLatin1String("step")] = IsWhole(type) ? 1 : 0.001;
    (*c)[QLatin1String("mode")] = QLatin1String("box");
}

// A single bit becomes ON or OFF, several values of any type become a list, and the rest is a
// plain number. Eight bits therefore use ListTemplate and get no payload keys.
void StateKeys(const DiscoveredVariable &v, const QString &valueTopic, QJsonObject *c)
{
    (*c)[QLatin1String("state_topic")] = valueTopic;
    (*c)[QLatin1String("value_template")] = QLatin1String(IsBit(v) && v.count == 1 ? BitTemplate
                                                          : v.count > 1            ? ListTemplate
                                                                        : NumberTemplate);
    if (IsBit(v) && v.count == 1) {
        (*c)[QLatin1String("payload_on")] = QLatin1String("ON");
        (*c)[QLatin1String("payload_off")] = QLatin1String("OFF");
    }
}

// Writes go to the gateway's set topic as a bare number, which is what it takes.
void CommandKeys(const DiscoveredVariable &v, const QString &valueTopic, QJsonObject *c)
{
    (*c)[QLatin1String("command_topic")] = valueTopic + QLatin1String("/set");
    // For a switch, payload_on and payload_off are what gets sent, so this replaces the ON and OFF
    // that StateKeys stored there and moves those to state_on and state_off. It has to run after
    // StateKeys.
    if (IsBit(v)) {
        (*c)[QLatin1String("payload_on")] = QLatin1String("1");
        (*c)[QLatin1String("payload_off")] = QLatin1String("0");
        (*c)[QLatin1String("state_on")] = QLatin1String("ON");
        (*c)[QLatin1String("state_off")] = QLatin1String("OFF");
    } else {
        (*c)[QLatin1String("command_template")] = QLatin1String("{{ value }}");
        NumberRange(v.type, c);
    }
}

} // namespace

// "Pump_1" stays as it is, while "Pump 1" becomes "Pump_1_" plus eight hex digits. An empty name
// gives "_" and the digest, so an id is never empty.
QString DiscoveryId(const QString &name)
{
    QString id;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('_') || c == QLatin1Char('-');
        id += plain ? c : QLatin1Char('_');
    }
    if (id == name && !id.isEmpty())
        return id;
    // The digest is taken from the original name: "a b" and "a.b" both turn into "a_b" and differ
    // only by it.
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    return id + QLatin1Char('_') + QString::fromLatin1(digest.toHex().left(DigestHexChars));
}

// Writing is tested first, so a single writable value becomes a control even when it can also be
// read. Several values cannot be commanded as one: they fall back to a sensor if readable, and to
// nothing if not.
QString DiscoveryComponent(const DiscoveredVariable &v, bool writes)
{
    if (writes && v.writable && v.count == 1)
        return QLatin1String(IsBit(v) ? "switch" : "number");
    if (!v.readable)
        return QString();
    return QLatin1String(IsBit(v) && v.count == 1 ? "binary_sensor" : "sensor");
}

// The component is part of the topic, so a variable can move from sensor to number when
// scope.writes changes. To clear an old config, pass the scope and variable it was announced with.
// Example: homeassistant/sensor/orvex_line1/s3_Temp/config.
QString DiscoveryTopic(const DiscoveryScope &scope, const DiscoveredVariable &v)
{
    const QString component = DiscoveryComponent(v, scope.writes);
    if (component.isEmpty())
        return QString();
    return QStringLiteral("%1/%2/orvex_%3/s%4_%5/config")
        .arg(scope.discoveryPrefix, component, DiscoveryId(scope.lineName))
        .arg(v.station)
        .arg(DiscoveryId(v.name));
}

DiscoveryConfig DiscoveryConfigOf(const DiscoveryScope &scope, const DiscoveredVariable &v)
{
    DiscoveryConfig out;
    out.topic = DiscoveryTopic(scope, v);
    if (out.topic.isEmpty())
        return out;
    const QString component = DiscoveryComponent(v, scope.writes);
    const QString valueTopic = ValueTopic(scope.topicPrefix, v.station, v.name);
    QJsonObject c;
    c[QLatin1String("name")] = v.name;
    c[QLatin1String("unique_id")] = QStringLiteral("orvex_%1_%2_%3")
                                        .arg(DiscoveryId(scope.lineName))
                                        .arg(v.station)
                                        .arg(DiscoveryId(v.name));
    c[QLatin1String("device")] = Device(scope, v.station);
    QJsonArray availability{Availability(StateTopic(scope.topicPrefix)),
                            Availability(StationStateTopic(scope.topicPrefix, v.station))};
    if (v.readable) {
        StateKeys(v, valueTopic, &c);
        // A stale or never-read value is not shown as the present one.
        availability.append(Availability(valueTopic, QualityTemplate));
    } else {
        // Without a state topic Home Assistant has nothing to confirm a write with, so it assumes
        // the last command took effect.
        c[QLatin1String("optimistic")] = true;
    }
    // Stored only now because QJsonObject keeps a copy: entries appended later would not reach c.
    c[QLatin1String("availability")] = availability;
    c[QLatin1String("availability_mode")] = QLatin1String("all");
    if (component == QLatin1String("number") || component == QLatin1String("switch"))
        CommandKeys(v, valueTopic, &c);
    if (!v.unit.isEmpty() && !IsBit(v))
        c[QLatin1String("unit_of_measurement")] = v.unit;
    // Only a single number can be charted as a measurement; a joined list is text.
    if (component == QLatin1String("sensor") && v.count == 1)
        c[QLatin1String("state_class")] = QLatin1String("measurement");
    // QJsonObject keeps its keys sorted, so an unchanged variable gives the same bytes and
    // publishRetained can skip it.
    out.payload = QJsonDocument(c).toJson(QJsonDocument::Compact);
    return out;
}
