#include "views/web/connection_guard.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QTcpSocket>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace web {

namespace {

// How long the rest of a refused request is read and dropped.
constexpr int LingerMs = 2000;

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

QByteArray RefusalAnswer(int status, const QString &reason)
{
    QJsonObject o;
    o[QLatin1String("error")] = reason;
    const QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) +
           "\r\n"
           "Content-Type: application/json\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) +
           "\r\n"
           "Connection: close\r\n\r\n" +
           body;
}

void ShutDownSending(QTcpSocket *socket)
{
#ifdef Q_OS_UNIX
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#else
    socket->disconnectFromHost();
#endif
}

} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, ConnectionTimeouts timeouts,
                                 std::function<void()> onEnd)
    : QObject(socket), socket_(socket), timeouts_(timeouts), onEnd_(std::move(onEnd))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ConnectionGuard::expired);
    // Connected before the HTTP server connects its own reader, so every byte
    // is judged before the server takes it in.
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::bytesArrived);
    connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionGuard::bytesSent);
    // The first request head is due as soon as the client is connected.
    timer_.start(timeouts_.headMs);
}

ConnectionGuard::~ConnectionGuard()
{
    if (onEnd_)
        onEnd_();
}

void ConnectionGuard::bytesArrived()
{
    // The server reads everything it is offered; what it left unread was
    // already judged here.
    const qint64 available = socket_->bytesAvailable();
    const qint64 skip = std::min(unreadSeen_, available);
    const QByteArray fresh = socket_->peek(available).mid(int(skip));
    unreadSeen_ = available;
    QMetaObject::invokeMethod(
        this, [this] { unreadSeen_ = std::min(unreadSeen_, socket_->bytesAvailable()); },
        Qt::QueuedConnection);

    const RequestFraming::Phase before = framing_.phase();
    const qint64 completedBefore = framing_.completed();
    const RequestFraming::Phase now = framing_.feed(fresh);
    switch (now) {
    case RequestFraming::Phase::Refused:
        timer_.stop();
        return RefuseAndClose(socket_, framing_.status(), framing_.reason());
    case RequestFraming::Phase::Upgraded:
        // The WebSocket server takes the connection over with its own
        // handshake timeout.
        timer_.stop();
        return;
    case RequestFraming::Phase::Idle:
        // A whole request is in: the answer may take a while (a write waits
        // on the line), and the view answers every request in bounded time.
        if (framing_.completed() != completedBefore)
            timer_.stop();
        return;
    case RequestFraming::Phase::Head:
    case RequestFraming::Phase::Body:
        // A new request began (or one ended and the next began): its head
        // and body are due in the head time.
        if (before == RequestFraming::Phase::Idle || framing_.completed() != completedBefore)
            timer_.start(timeouts_.headMs);
        return;
    }
}

void ConnectionGuard::bytesSent()
{
    if (socket_->bytesToWrite() > 0)
        return;
    switch (framing_.phase()) {
    case RequestFraming::Phase::Idle:
        // The client said it wants no more after this answer.
        if (framing_.closeAfterAnswer())
            return socket_->disconnectFromHost();
        timer_.start(timeouts_.idleMs);
        return;
    case RequestFraming::Phase::Upgraded:
        // An upgrade that is taken never comes back here (the WebSocket
        // server owns the socket); this was the answer to a refused one.
        socket_->disconnectFromHost();
        return;
    default:
        return;
    }
}

void ConnectionGuard::expired()
{
    socket_->abort();
    socket_->deleteLater();
}

void ConnectionGuard::RefuseAndClose(QTcpSocket *socket, int status, const QString &reason)
{
    // Nobody else reads this connection any more: the answer goes out and
    // the connection closes once it is sent.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->readAll();
    socket->write(RefusalAnswer(status, reason));
    // Closing while the client still sends would reset the connection and
    // could destroy the answer in the client's buffers. So only the sending
    // side is shut once the answer is out; what still arrives is read and
    // dropped until the client closes, or for a while.
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            ShutDownSending(socket);
    });
    QTimer::singleShot(LingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

} // namespace web
