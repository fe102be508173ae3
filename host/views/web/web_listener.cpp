#include "views/web/web_listener.h"

#include <QtNetwork/QTcpSocket>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace web {

namespace {

constexpr int ServiceUnavailable = 503;
// Connections over the cap that are answered 503 at once; past this many a
// further one is closed without a word, so refusals cost no descriptors.
constexpr int MaxRefusing = 32;
// What one connection may hold unread: a whole request, chunked at its most
// wasteful. The guard refuses long before; this bounds a connection the HTTP
// server stopped reading.
constexpr qint64 ReadBufferBytes = 1024 * 1024;

// The descriptors this process may open, or -1 when unknown.
int DescriptorLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
#endif
    return -1;
}

// One key per peer, whether it came in over IPv4 or as an IPv4-mapped IPv6
// address.
QString PeerKey(const QTcpSocket &socket)
{
    const QHostAddress peer = socket.peerAddress();
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

} // namespace

Listener::Listener(ConnectionLimits limits, QObject *parent)
    : QTcpServer(parent), limits_(limits), totalCap_(limits.total)
{
    const int fds = DescriptorLimit();
    if (fds > 0)
        totalCap_ = std::max(1, std::min(totalCap_, fds - limits_.fdReserve));
}

void Listener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QString peer = PeerKey(*socket);
    if (counts_->total >= totalCap_ || counts_->perPeer.value(peer) >= limits_.perPeer) {
        // Accepted only to be told so: a socket left in the queue would
        // keep the listener busy, and a client told 503 does not retry at once.
        if (counts_->refusing >= MaxRefusing) {
            delete socket;
            return;
        }
        ++counts_->refusing;
        std::shared_ptr<Counts> counts = counts_;
        connect(socket, &QObject::destroyed, [counts] { --counts->refusing; });
        ConnectionGuard::RefuseAndClose(socket, ServiceUnavailable,
                                        QStringLiteral("too many connections"));
        return;
    }
    socket->setReadBufferSize(ReadBufferBytes);
    ++counts_->total;
    ++counts_->perPeer[peer];
    std::shared_ptr<Counts> counts = counts_;
    new ConnectionGuard(socket, limits_.timeouts, [counts, peer] {
        --counts->total;
        if (--counts->perPeer[peer] <= 0)
            counts->perPeer.remove(peer);
    });
    addPendingConnection(socket);
}

} // namespace web
