// One WebSocket client of the web view and what is still owed to it. A
// client that reads slowly is sent what it can take: while its backlog is
// above a window, the latest snapshot and plan are held (each replacing the
// one before) and exchanges pass it by; once it drains, the held ones go out.
// A client more than a few megabytes behind (backlog plus what passed it by)
// is closed with the policy-violation code, so a browser that stopped reading
// costs a bounded amount of memory and not more.
#ifndef ORVEX_WEB_PUSH_CLIENT_H
#define ORVEX_WEB_PUSH_CLIENT_H

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class QWebSocket;

namespace web {

// Backlog under which messages are sent at once.
constexpr qint64 PushWindowBytes = 256 * 1024;
// How far behind a client may fall before it is closed.
constexpr qint64 MaxBehindBytes = 4 * 1024 * 1024;

class PushClient : public QObject {
    Q_OBJECT
public:
    enum class Kind { Snapshot, Plan, Exchange };

    explicit PushClient(std::unique_ptr<QWebSocket> socket);
    ~PushClient() override;

    QWebSocket *socket() const { return socket_.get(); }
    void send(Kind kind, const QString &text);
    // Bytes queued in the socket, for a look from outside.
    qint64 backlog() const;
    bool closing() const { return closing_; }

    // Closes with the policy-violation code and cuts a peer off that does
    // not answer the close in a short while.
    static void CloseForPolicy(QWebSocket *socket, const QString &why);

private:
    void drained();
    void sendNow(const QString &text);

    std::unique_ptr<QWebSocket> socket_;
    QString heldSnapshot_;
    QString heldPlan_;
    qint64 passedBy_ = 0; // bytes not sent since the client last kept up
    bool closing_ = false;
};

} // namespace web

#endif
