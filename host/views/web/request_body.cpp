/*
 * Checks a body in a fixed order, the JSON object first, then the name, then the value, and stops
 * at the first failure with its reason in *why. *parsed is filled only after the last check, so a
 * refused body leaves it as it was.
 */
#include "views/web/request_body.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace web {

bool ParseRequestBody(const QByteArray &body, bool isWrite, RequestBody *parsed, QString *why)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *why = QStringLiteral("body is not a JSON object");
        return false;
    }
    const QJsonObject object = doc.object();
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isString() || name.toString().isEmpty()) {
        *why = QStringLiteral("\"name\" must be a non-empty string");
        return false;
    }
    // Only the key has to be there: an explicit null counts as a value.
    if (isWrite && !object.contains(QLatin1String("value"))) {
        *why = QStringLiteral("\"value\" is missing");
        return false;
    }
    parsed->name = name.toString();
    parsed->value =
        isWrite ? object.value(QLatin1String("value")) : QJsonValue(QJsonValue::Undefined);
    return true;
}

} // namespace web
