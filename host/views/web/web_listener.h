// The listening socket of the web view. Every connection it accepts is
// watched by a ConnectionGuard before the HTTP server reads it, and the
// number of connections is capped, in all and per peer address, so that
// neither a flood of sockets nor one client can take the descriptors the
// tool needs for its line (a serial device that reopens, a broker).
#ifndef ORVEX_WEB_LISTENER_H
#define ORVEX_WEB_LISTENER_H

#include "views/web/connection_guard.h"

#include <QtCore/QHash>
#include <QtNetwork/QTcpServer>

#include <memory>

namespace web {

struct ConnectionLimits {
    int total = 256;     // connections open at once, WebSockets included
    int perPeer = 32;    // from one peer address
    int fdReserve = 128; // descriptors always left free below the process limit
    ConnectionTimeouts timeouts;
};

class Listener : public QTcpServer {
    Q_OBJECT
public:
    explicit Listener(ConnectionLimits limits, QObject *parent = nullptr);

    // The cap in all: the configured one, lowered when the process may open
    // too few descriptors to keep the reserve.
    int totalCap() const { return totalCap_; }
    int open() const { return counts_->total; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Counts {
        int total = 0;
        int refusing = 0; // connections being told 503
        QHash<QString, int> perPeer;
    };
    ConnectionLimits limits_;
    int totalCap_;
    // Shared with the guards, which may outlive the listener at shutdown.
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

} // namespace web

#endif
