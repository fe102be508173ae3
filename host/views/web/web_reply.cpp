/*
 * Sends an answer through the responder in the order HTTP needs: status line, headers, body.
 * ReplyError wraps its message for ReplyJson, which serialises the object for Reply, so the common
 * headers are set in one place.
 */
#include "views/web/web_reply.h"

#include <QtCore/QJsonDocument>
#include <QtHttpServer/QHttpServerResponder>

namespace web {

void Reply(QHttpServerResponder &responder, int status, const QByteArray &contentType,
           const QByteArray &body, const ExtraHeaders &extra)
{
    responder.writeStatusLine(QHttpServerResponder::StatusCode(status));
    responder.writeHeader("Content-Type", contentType);
    // The size in bytes, not characters, so text must be encoded before it gets here.
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader(
        "Content-Security-Policy",
        "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    // These are added to the headers above and do not replace them, so a caller should not repeat
    // a name.
    for (const auto &header : extra)
        responder.writeHeader(header.first, header.second);
    responder.writeBody(body);
}

void ReplyJson(QHttpServerResponder &responder, int status, const QJsonObject &body)
{
    Reply(responder, status, "application/json",
          QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void ReplyError(QHttpServerResponder &responder, int status, const QString &message)
{
    QJsonObject o;
    o[QLatin1String("error")] = message;
    ReplyJson(responder, status, o);
}

} // namespace web
