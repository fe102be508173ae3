/*
 * Registers the --sparkplug options and turns what was given into a SparkplugOptions. Registration
 * walks one table, while reading uses literal names, so renaming an option means changing both.
 * Reading fills the struct in place, stops at the first bad value with a message for the user, and
 * ends with CheckSparkplugOptions over the whole result. On failure the struct may be partly
 * filled and should not be used.
 */
#include "publish/sparkplug/sparkplug_command_line.h"

#include "publish/sparkplug/sparkplug_topics.h"

namespace {

struct OptionText {
    const char *name;
    const char *help;
    const char *valueName; // nullptr: a switch
};

const OptionText SparkplugOptionTexts[] = {
    {"sparkplug",
     "Be a Sparkplug B edge node on the broker at mqtt://HOST[:PORT] or mqtts://HOST[:PORT].",
     "url"},
    {"sparkplug-group", "Sparkplug group id (needed with --sparkplug).", "group"},
    {"sparkplug-node", "Sparkplug edge node id (default: the line name).", "node"},
    {"sparkplug-primary", "Primary host application id: publish only while it says it is online.",
     "host"},
    {"sparkplug-writes", "Take DCMD writes to the variables.", nullptr},
};

// Qt gives an empty string for an option that was left out and has no default, so optional
// settings simply end up empty.
QString Value(const QCommandLineParser &p, const char *name)
{
    return p.value(QLatin1String(name));
}

} // namespace

void AddSparkplugOptions(QCommandLineParser &parser)
{
    for (const OptionText &o : SparkplugOptionTexts) {
        // Qt tells a switch from an option with a value by the value name, so a switch has to be
        // built without one.
        if (o.valueName)
            parser.addOption(QCommandLineOption(QLatin1String(o.name), QLatin1String(o.help),
                                                QLatin1String(o.valueName)));
        else
            parser.addOption(QCommandLineOption(QLatin1String(o.name), QLatin1String(o.help)));
    }
}

bool ReadSparkplugOptions(const QCommandLineParser &p, const QString &lineName, SparkplugOptions *o,
                          bool *wanted, QString *error)
{
    *wanted = p.isSet(QStringLiteral("sparkplug"));
    // The other --sparkplug-* options are then not looked at, and *o stays as it was.
    if (!*wanted)
        return true;
    if (!ParseMqttUrl(Value(p, "sparkplug"), &o->broker, error)) {
        // The parser's message names --mqtt; the broker's address is the same form.
        *error =
            QStringLiteral("--sparkplug wants mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not %1")
                .arg(Value(p, "sparkplug"));
        return false;
    }
    if (!p.isSet(QStringLiteral("sparkplug-group"))) {
        *error = QStringLiteral("--sparkplug needs --sparkplug-group GROUP");
        return false;
    }
    o->group = Value(p, "sparkplug-group");
    o->node = p.isSet(QStringLiteral("sparkplug-node")) ? Value(p, "sparkplug-node")
                                                        : sparkplug::NodeIdOf(lineName);
    // Left empty, this makes the node publish without waiting for a host.
    o->primaryHost = Value(p, "sparkplug-primary");
    o->writesAllowed = p.isSet(QStringLiteral("sparkplug-writes"));
    o->broker.caFile = Value(p, "mqtt-cafile");
    o->broker.certFile = Value(p, "mqtt-cert");
    o->broker.keyFile = Value(p, "mqtt-key");
    o->broker.user = Value(p, "mqtt-user");
    o->broker.passwordFile = Value(p, "mqtt-password-file");
    o->broker.clientId = Value(p, "mqtt-client-id");
    // SparkplugNode::start makes the same check; making it here too reports bad settings before
    // any connection is tried.
    if (!CheckSparkplugOptions(*o, error)) {
        error->prepend(QStringLiteral("--sparkplug: "));
        return false;
    }
    return true;
}
