#include "views/web/web_listener.h"

#include "views/web/web_guard.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace web {

namespace {

// A request head longer than this is not looked into (the HTTP parser has
// its own limits on header size).
constexpr qint64 MaxHeadBytes = 16 * 1024;
// How long the rest of a refused body is read and dropped.
constexpr int LingerMs = 2000;

QByteArray TooLargeAnswer()
{
    QJsonObject o;
    o[QLatin1String("error")] = QStringLiteral("request body above %1 bytes").arg(MaxBodyBytes);
    const QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 413 Payload Too Large\r\n"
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

qint64 DeclaredBodyLength(const QByteArray &head)
{
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    static const QByteArray name("content-length:");
    for (const QByteArray &line : head.left(end).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.size() > name.size() && l.left(name.size()).toLower() == name) {
            bool ok = false;
            const qint64 length = l.mid(name.size()).trimmed().toLongLong(&ok);
            return ok ? length : -1;
        }
    }
    return -1;
}

void Listener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server connects its own reader, so this look
    // at the head comes first.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { checkHead(socket); });
    addPendingConnection(socket);
}

void Listener::checkHead(QTcpSocket *socket)
{
    const qint64 length = DeclaredBodyLength(socket->peek(MaxHeadBytes));
    if (length <= MaxBodyBytes)
        return;
    // Nobody else reads this connection any more: the answer goes out and
    // the connection closes once it is sent.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->readAll();
    socket->write(TooLargeAnswer());
    // Closing while the client still sends its body would reset the
    // connection and could destroy the answer in the client's buffers. So
    // only the sending side is shut once the answer is out; what still
    // arrives is read and dropped until the client closes, or for a while.
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            ShutDownSending(socket);
    });
    QTimer::singleShot(LingerMs, socket, [socket] { socket->abort(); });
}

} // namespace web
