/*
 * Declares the gateway's options from one table and reads them back into MqttOptions. Reading goes
 * from the broker URL through the plain strings to the two numbers, and ends with CheckMqttOptions
 * over the whole set. The first failure stops it with its message in *error, so the options may be
 * partly filled when it returns false.
 */
#include "publish/mqtt_command_line.h"

namespace {

struct OptionText {
    const char *name;
    const char *help;
    const char *valueName; // nullptr: a switch
};

// AddMqttOptions registers these rows, while ReadMqttOptions asks for them by literal name: a
// renamed row has to be renamed there too.
const OptionText MqttOptionTexts[] = {
    {"mqtt", "Publish to the MQTT broker at mqtt://HOST[:PORT] or mqtts://HOST[:PORT].", "url"},
    {"mqtt-cafile", "CA certificates to check an mqtts:// broker with.", "file"},
    {"mqtt-cert", "Client certificate for an mqtts:// broker.", "file"},
    {"mqtt-key", "Key of the client certificate.", "file"},
    {"mqtt-prefix", "Topic prefix (default orvex/<line name>).", "prefix"},
    {"mqtt-qos", "QoS of published messages, 0 or 1 (default 1).", "qos"},
    {"mqtt-every", "Publish every value at least every S seconds (default 60).", "seconds"},
    {"mqtt-writes", "Take write commands on <prefix>/<station>/<name>/set.", nullptr},
    {"mqtt-discovery",
     "Publish Home Assistant discovery configs for every variable under this prefix "
     "(Home Assistant's own is homeassistant).",
     "prefix"},
    {"mqtt-user",
     "User name at the broker; the password comes from --mqtt-password-file or "
     "ORVEX_MQTT_PASSWORD.",
     "user"},
    {"mqtt-password-file", "File whose first line is the broker password.", "file"},
    {"mqtt-client-id", "Client id at the broker (default: one made up per connection).", "id"},
};

QString Value(const QCommandLineParser &p, const char *name)
{
    return p.value(QLatin1String(name));
}

// An absent option succeeds and leaves *out alone, so the default already in the caller's
// MqttOptions stands. Text that is not an integer, such as "1.5" or "", fails; the range is not
// looked at here.
bool ReadNumber(const QCommandLineParser &p, const char *name, int *out, QString *error)
{
    if (!p.isSet(QLatin1String(name)))
        return true;
    bool ok = false;
    const int value = Value(p, name).toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("--%1 wants a whole number").arg(QLatin1String(name));
        return false;
    }
    *out = value;
    return true;
}

} // namespace

void AddMqttOptions(QCommandLineParser &parser)
{
    for (const OptionText &o : MqttOptionTexts) {
        if (o.valueName)
            parser.addOption(QCommandLineOption(QLatin1String(o.name), QLatin1String(o.help),
                                                QLatin1String(o.valueName)));
        else
            parser.addOption(QCommandLineOption(QLatin1String(o.name), QLatin1String(o.help)));
    }
}

bool ReadMqttOptions(const QCommandLineParser &p, const QString &lineName, MqttOptions *o,
                     bool *wanted, QString *error)
{
    *wanted = p.isSet(QStringLiteral("mqtt"));
    if (!*wanted && p.isSet(QStringLiteral("mqtt-discovery"))) {
        *error = QStringLiteral("--mqtt-discovery needs --mqtt URL");
        return false;
    }
    if (!*wanted)
        return true;
    if (!ParseMqttUrl(Value(p, "mqtt"), o, error))
        return false;
    o->caFile = Value(p, "mqtt-cafile");
    o->certFile = Value(p, "mqtt-cert");
    o->keyFile = Value(p, "mqtt-key");
    // The default depends on isSet, not on an empty value: --mqtt-prefix "" is kept as an empty
    // prefix and reaches CheckMqttOptions as such.
    o->prefix = p.isSet(QStringLiteral("mqtt-prefix")) ? Value(p, "mqtt-prefix")
                                                       : DefaultMqttPrefix(lineName);
    o->writesAllowed = p.isSet(QStringLiteral("mqtt-writes"));
    o->discoveryPrefix = Value(p, "mqtt-discovery");
    // Checked only when given, since without the option the prefix is empty and that means no
    // discovery was asked for. The option's name is put in front of the message ValidMqttPrefix
    // leaves.
    if (p.isSet(QStringLiteral("mqtt-discovery")) && !ValidMqttPrefix(o->discoveryPrefix, error)) {
        error->prepend(QStringLiteral("--mqtt-discovery: "));
        return false;
    }
    o->user = Value(p, "mqtt-user");
    o->passwordFile = Value(p, "mqtt-password-file");
    o->clientId = Value(p, "mqtt-client-id");
    // The && chain keeps the first message from being overwritten, and CheckMqttOptions runs last
    // because it needs the numbers in place.
    return ReadNumber(p, "mqtt-qos", &o->qos, error) &&
           ReadNumber(p, "mqtt-every", &o->everySeconds, error) && CheckMqttOptions(*o, error);
}
