// One HTTP connection of the web view, watched from its first byte on behalf
// of the HTTP server that serves it. Qt's server reads and keeps whole
// requests before any handler sees them, so everything it must never buffer
// is refused here first: the framing of each request is followed as its bytes
// arrive (see RequestFraming), and a request that breaks a rule is answered
// with its status at once and the connection closed, before the server sees
// the offending bytes or any token is checked. The guard also closes a
// connection whose request head does not arrive in time, or that sits idle
// between requests for too long.
#ifndef ORVEX_WEB_CONNECTION_GUARD_H
#define ORVEX_WEB_CONNECTION_GUARD_H

#include "views/web/request_framing.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <functional>

class QTcpSocket;

namespace web {

struct ConnectionTimeouts {
    int headMs = 10000; // from the first byte of a request (or the connect) to its last
    int idleMs = 30000; // between an answer and the next request
};

class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    // Becomes a child of the socket; onEnd runs when the socket goes.
    ConnectionGuard(QTcpSocket *socket, ConnectionTimeouts timeouts, std::function<void()> onEnd);
    ~ConnectionGuard() override;

    // Answers status with a JSON {"error": reason}, then closes: what a
    // client still sends meanwhile is read and dropped.
    static void RefuseAndClose(QTcpSocket *socket, int status, const QString &reason);

private:
    void bytesArrived();
    void bytesSent();
    void expired();

    QTcpSocket *socket_;
    ConnectionTimeouts timeouts_;
    RequestFraming framing_;
    QTimer timer_;
    qint64 unreadSeen_ = 0; // bytes fed to the framing that the server has not read yet
    std::function<void()> onEnd_;
};

} // namespace web

#endif
