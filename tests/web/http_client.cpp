/*
 * Sends one HTTP request to the local host and turns the reply into a plain Answer, pumping the
 * caller's event loop meanwhile.
 */
#include "http_client.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

Answer Send(const QByteArray &method, quint16 port, const QString &pathAndQuery,
            const Headers &headers, const QByteArray &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
    WaitFor([reply] { return reply->isFinished(); });
    Answer a;
    // Without an HTTP status, as on a refused connection, the attribute is an invalid QVariant and
    // toInt() yields 0.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.error = reply->error();
    for (const auto &h : reply->rawHeaderPairs())
        a.headers[h.first.toLower()] = h.second;
    // Everything needed has been copied into the answer by now.
    delete reply;
    return a;
}
