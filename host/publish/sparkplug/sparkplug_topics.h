// The topics of an edge node:
//   spBv1.0/<group>/<NBIRTH|NDEATH|NDATA|NCMD>/<node>
//   spBv1.0/<group>/<DBIRTH|DDEATH|DDATA|DCMD>/<node>/<device>
//   spBv1.0/STATE/<host id>      the primary host application's state
#ifndef ORVEX_SPARKPLUG_TOPICS_H
#define ORVEX_SPARKPLUG_TOPICS_H

#include <QtCore/QString>

namespace sparkplug {

struct NodeId {
    QString group;
    QString node;
};

QString NodeTopic(const NodeId &id, const char *type);
QString DeviceTopic(const NodeId &id, const char *type, const QString &device);
QString NodeCommandTopic(const NodeId &id);
QString DeviceCommandPattern(const NodeId &id);
QString HostStateTopic(const QString &hostId);

// The device a DCMD topic of this node names; false for any other topic.
bool ParseDeviceCommandTopic(const NodeId &id, const QString &topic, QString *device);

// A group, node, device or host id is one topic level: not empty, no '/',
// '+' or '#'. what names it in the message.
bool ValidId(const QString &id, const char *what, QString *error);
// The line's name made into a valid node id.
QString NodeIdOf(const QString &lineName);
// station-<n>
QString DeviceIdOf(int station);

} // namespace sparkplug

#endif // ORVEX_SPARKPLUG_TOPICS_H
