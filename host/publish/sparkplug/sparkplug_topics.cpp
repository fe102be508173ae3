/*
 * Builds the node's topics and takes a device command's topic apart again. The other node and
 * device topics grow from NodeTopic, so sending, subscribing and parsing agree on the levels. The
 * ids are put in unchecked: ValidId has to pass them first, or a '/' would shift the levels.
 */
#include "publish/sparkplug/sparkplug_topics.h"

#include "publish/sparkplug/sparkplug_types.h"

namespace sparkplug {

namespace {

// A topic level must stay short enough for the whole topic to fit; the
// broker limit is far above it.
constexpr int MaxIdBytes = 256;
const char DeviceCommand[] = "DCMD";

bool Forbidden(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c == QChar(0);
}

} // namespace

QString NodeTopic(const NodeId &id, const char *type)
{
    // One arg() call fills all the places at once, so a "%2" inside a group id stays plain text.
    return QStringLiteral("%1/%2/%3/%4")
        .arg(QLatin1String(Namespace), id.group, QLatin1String(type), id.node);
}

QString DeviceTopic(const NodeId &id, const char *type, const QString &device)
{
    return NodeTopic(id, type) + QLatin1Char('/') + device;
}

QString NodeCommandTopic(const NodeId &id)
{
    return NodeTopic(id, "NCMD");
}

QString DeviceCommandPattern(const NodeId &id)
{
    return NodeTopic(id, DeviceCommand) + QStringLiteral("/+");
}

QString HostStateTopic(const QString &hostId)
{
    return QStringLiteral("%1/STATE/%2").arg(QLatin1String(Namespace), hostId);
}

bool ParseDeviceCommandTopic(const NodeId &id, const QString &topic, QString *device)
{
    // The closing '/' keeps node "a" from taking the topics of node "ab".
    const QString head = NodeTopic(id, DeviceCommand) + QLatin1Char('/');
    if (!topic.startsWith(head))
        return false;
    *device = topic.mid(head.size());
    // The device is already written here, even when the answer is false.
    return !device->isEmpty() && !device->contains(QLatin1Char('/'));
}

bool ValidId(const QString &id, const char *what, QString *error)
{
    QString why;
    if (id.isEmpty())
        why = QStringLiteral("must not be empty");
    else if (id.toUtf8().size() > MaxIdBytes)
        why = QStringLiteral("is longer than %1 bytes").arg(MaxIdBytes);
    for (const QChar c : id) {
        // The first reason found stands; a too long id is reported as that alone.
        if (why.isEmpty() && Forbidden(c))
            why = QStringLiteral("must not hold '/', '+', '#' or NUL");
    }
    if (why.isEmpty())
        return true;
    *error = QStringLiteral("the %1 \"%2\" %3").arg(QLatin1String(what), id, why);
    return false;
}

// "hall/2#a" becomes "hall_2_a". The length is not cut, so ValidId can still refuse the result.
QString NodeIdOf(const QString &lineName)
{
    QString id = lineName;
    for (QChar &c : id) {
        if (Forbidden(c))
            c = QLatin1Char('_');
    }
    return id.isEmpty() ? QStringLiteral("line") : id;
}

QString DeviceIdOf(int station)
{
    return QStringLiteral("station-%1").arg(station);
}

} // namespace sparkplug
