// The primary host application's STATE message:
//   {"online": true|false, "timestamp": <ms since the epoch>}
// retained on spBv1.0/STATE/<host id>. A message older than the last one
// taken says nothing new (an old retained message, a late will): the node
// keeps the newest.
#ifndef ORVEX_SPARKPLUG_STATE_H
#define ORVEX_SPARKPLUG_STATE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace sparkplug {

struct HostState {
    bool online = false;
    qint64 timestampMs = 0;
};

bool ParseHostState(const QByteArray &payload, HostState *state, QString *error);

} // namespace sparkplug

#endif // ORVEX_SPARKPLUG_STATE_H
