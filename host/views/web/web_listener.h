// The listening socket of the web view. Qt 6.4's HTTP server reads a whole
// request body into memory before any handler sees it, so a declared body
// above the limit is refused here, from the request head alone, before its
// bytes are taken in.
#ifndef ORVEX_WEB_LISTENER_H
#define ORVEX_WEB_LISTENER_H

#include <QtCore/QByteArray>
#include <QtNetwork/QTcpServer>

class QTcpSocket;

namespace web {

// The Content-Length a request head declares: -1 when the head is not
// complete yet or declares none.
qint64 DeclaredBodyLength(const QByteArray &head);

class Listener : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    static void checkHead(QTcpSocket *socket);
};

} // namespace web

#endif
