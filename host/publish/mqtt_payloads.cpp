/*
 * Builds the JSON bodies the gateway sends and turns a received write command into a JSON value.
 * Value bodies are assembled as text: ValuePayloadPartsOf makes the pieces that stay the same for
 * a variable, and ValuePayloadOf joins them with a quality, a time and a value; ValuePayload does
 * both steps for a single value. In the other direction, ParseWritePayload accepts only what
 * WritableScalar lets through, alone or inside an array.
 */
#include "publish/mqtt_payloads.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

namespace {

// How much of a refused body the reason quotes: enough to recognise it,
// never a whole payload echoed back to the broker.
constexpr int QuotedBytes = 32;

QString Quoted(const QByteArray &payload)
{
    QByteArray start = payload.left(QuotedBytes);
    for (char &c : start) {
        // Compared as unsigned: where char is signed, the UTF-8 bytes from 0x80 up would be
        // negative and be blanked as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return QString::fromUtf8(start) +
           (payload.size() > QuotedBytes ? QStringLiteral("...") : QString());
}

// Null, strings, objects and nested arrays fail here, so an array to write is one level deep.
bool WritableScalar(const QJsonValue &v)
{
    return v.isBool() || (v.isDouble() && std::isfinite(v.toDouble()));
}

// The value is set only after every item has passed, so a refused array leaves the caller's value
// as it was.
bool ParseArray(const QByteArray &body, QJsonValue *value, QString *reason)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        *reason = QStringLiteral("not a JSON array: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonArray array = doc.array();
    if (array.isEmpty()) {
        *reason = QStringLiteral("an empty array writes nothing");
        return false;
    }
    for (const QJsonValue &item : array) {
        if (!WritableScalar(item)) {
            *reason = QStringLiteral("an array to write holds only numbers and true/false");
            return false;
        }
    }
    *value = array;
    return true;
}

} // namespace

QByteArray ValueJsonText(const QJsonValue &value)
{
    // Written by the JSON writer itself, inside an array, so that every
    // number and every escape is the one a whole document would hold.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the two brackets: 21.5 is written as [21.5], 6 bytes, and the 4 bytes from index 1 are
    // the value.
    return array.mid(1, array.size() - 2);
}

QByteArray TimeJsonText(qint64 wallMs)
{
    return '"' +
           QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8() +
           '"';
}

ValuePayloadParts ValuePayloadPartsOf(const QString &unit, const QJsonObject &device,
                                      bool historical)
{
    ValuePayloadParts parts;
    parts.head = QByteArrayLiteral("{");
    if (!device.isEmpty())
        parts.head += QByteArrayLiteral("\"device\":") + ValueJsonText(device) + ',';
    if (historical)
        parts.head += QByteArrayLiteral("\"historical\":true,");
    // The head ends just after the opening quote of the quality string; ValuePayloadOf supplies
    // the text and the closing quote. The unit cannot join the head, because the time, which
    // changes, sorts between them.
    parts.head += QByteArrayLiteral("\"quality\":\"");
    if (!unit.isEmpty())
        parts.unit = QByteArrayLiteral("\"unit\":") + ValueJsonText(unit) + ',';
    return parts;
}

// Copies the pieces without escaping or checking them: the quality must already be escaped and
// without quotes, the time and value must be complete JSON text.
QByteArray ValuePayloadOf(const ValuePayloadParts &parts, QLatin1String quality,
                          const QByteArray &timeJson, const QByteArray &valueJson)
{
    static const QByteArray afterQuality = QByteArrayLiteral("\",\"time\":");
    static const QByteArray valueKey = QByteArrayLiteral("\"value\":");
    QByteArray out;
    // The exact final size, so the appends need no reallocation; the two 1s are the comma after
    // the time and the closing brace. For {"quality":"bad","time":null,"value":null} that is 12 +
    // 3 + 9 + 4 + 1 + 0 + 8 + 4 + 1 = 42 bytes.
    out.reserve(parts.head.size() + quality.size() + afterQuality.size() + timeJson.size() + 1 +
                parts.unit.size() + valueKey.size() + valueJson.size() + 1);
    out += parts.head;
    out += QByteArray(quality.data(), quality.size());
    out += afterQuality;
    out += timeJson;
    out += ',';
    out += parts.unit;
    out += valueKey;
    out += valueJson;
    out += '}';
    return out;
}

QByteArray ValuePayload(const PublishedValue &v, bool historical)
{
    // The quality as the writer escapes a string, without its quotes.
    const QByteArray quoted = ValueJsonText(v.quality);
    const QByteArray quality = quoted.mid(1, quoted.size() - 2);
    // The QLatin1String only points into the local quality array, which outlives the call that
    // copies its bytes.
    return ValuePayloadOf(ValuePayloadPartsOf(v.unit, v.device, historical),
                          QLatin1String(quality.constData(), quality.size()),
                          v.time.isValid() ? TimeJsonText(v.time.toMSecsSinceEpoch())
                                           : QByteArrayLiteral("null"),
                          ValueJsonText(v.value));
}

QByteArray ResultPayload(bool ok, const QString &reason)
{
    QJsonObject o;
    o[QLatin1String("ok")] = ok;
    o[QLatin1String("reason")] = reason;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool ParseWritePayload(const QByteArray &payload, QJsonValue *value, QString *reason)
{
    // Measured before trimming, so surrounding whitespace counts towards the limit.
    if (payload.size() > mqtt::MaxWritePayloadBytes) {
        *reason = QStringLiteral("refused: a write command is limited to %1 bytes")
                      .arg(mqtt::MaxWritePayloadBytes);
        return false;
    }
    const QByteArray body = payload.trimmed();
    if (body.startsWith('[')) {
        if (!ParseArray(body, value, reason)) {
            reason->prepend(QStringLiteral("refused: "));
            return false;
        }
        return true;
    }
    if (body == "true" || body == "false") {
        *value = QJsonValue(body == "true");
        return true;
    }
    // A JSON number, checked by the JSON parser (no hex, no "inf", no
    // trailing text) so that the rule is the same inside and outside arrays.
    QJsonParseError parseError;
    // The brackets make a lone number a document the parser takes. They also let "1,2" parse, as
    // two items, which the size check below refuses; an empty body would become a valid empty
    // array and is refused first.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &parseError);
    if (!body.isEmpty() && parseError.error == QJsonParseError::NoError &&
        doc.array().size() == 1 && doc.array().at(0).isDouble() &&
        WritableScalar(doc.array().at(0))) {
        *value = doc.array().at(0);
        return true;
    }
    *reason = QStringLiteral(
                  "refused: a write command is a number, true/false or a JSON array, not \"%1\"")
                  .arg(Quoted(body));
    return false;
}
