/*
 * Turns the JSON of a STATE message into a HostState, or refuses it with a reason.
 */
#include "publish/sparkplug/sparkplug_state.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace sparkplug {

bool ParseHostState(const QByteArray &payload, HostState *state, QString *error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &parse);
    const QJsonObject o = doc.object();
    const QJsonValue online = o.value(QLatin1String("online"));
    const QJsonValue time = o.value(QLatin1String("timestamp"));
    // Text that is no JSON object leaves both lookups undefined, so nothing here can throw. The
    // state is written only past this test: a refused message leaves it untouched.
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || !online.isBool() ||
        !time.isDouble() || time.toDouble() < 0) {
        *error = QStringLiteral("a STATE message that is not {\"online\": true|false, "
                                "\"timestamp\": ms}");
        return false;
    }
    state->online = online.toBool();
    state->timestampMs = qint64(time.toDouble());
    return true;
}

} // namespace sparkplug
