#include "publish/sparkplug/sparkplug_options.h"

#include "publish/sparkplug/sparkplug_topics.h"

bool CheckSparkplugOptions(const SparkplugOptions &o, QString *error)
{
    if (!sparkplug::ValidId(o.group, "group id", error) ||
        !sparkplug::ValidId(o.node, "node id", error) ||
        (!o.primaryHost.isEmpty() && !sparkplug::ValidId(o.primaryHost, "host id", error)))
        return false;
    // The gateway's check wants a valid prefix; the node's topics are its own.
    MqttOptions broker = o.broker;
    broker.prefix = QStringLiteral("spBv1.0");
    return CheckMqttOptions(broker, error);
}
