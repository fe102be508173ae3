// A plain HTTP client for the web view's tests: one request, its status,
// headers and body, on the caller's event loop with a bounded wait.
#ifndef ORVEX_TESTS_WEB_HTTP_CLIENT_H
#define ORVEX_TESTS_WEB_HTTP_CLIENT_H

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtNetwork/QNetworkReply>

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Waits on the event loop until done() or about ten seconds.
template <typename Done> bool WaitFor(Done done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// To http://127.0.0.1:port, without following redirects.
Answer Send(const QByteArray &method, quint16 port, const QString &pathAndQuery,
            const Headers &headers = {}, const QByteArray &body = QByteArray());

#endif // ORVEX_TESTS_WEB_HTTP_CLIENT_H
