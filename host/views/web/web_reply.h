// Writing an answer through a QHttpServerResponder with the headers every
// answer of the view carries: no caching, no content sniffing, no framing by
// other sites, and a content policy that lets the page load only its own
// files and talk only to this server.
#ifndef ORVEX_WEB_REPLY_H
#define ORVEX_WEB_REPLY_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPair>

class QHttpServerResponder;

namespace web {

using ExtraHeaders = QList<QPair<QByteArray, QByteArray>>;

void Reply(QHttpServerResponder &responder, int status, const QByteArray &contentType,
           const QByteArray &body, const ExtraHeaders &extra = ExtraHeaders());
void ReplyJson(QHttpServerResponder &responder, int status, const QJsonObject &body);
// {"error": message}, the shape of every refusal of the API.
void ReplyError(QHttpServerResponder &responder, int status, const QString &message);

} // namespace web

#endif
