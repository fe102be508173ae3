// One WebSocket client of the web view and what is still owed to it. A
// client that reads slowly is sent what it can take: while its backlog is
// above a window, the latest snapshot and plan are held (each replacing the
// one before) and exchanges pass it by; once it drains, the held ones go out.
//
// A client is behind by what it was owed and could not take while it took
// nothing at all: the messages that passed it by since it last took a byte,
// and whatever sits in its socket beyond the one message in flight (a
// snapshot of a large plant alone is megabytes, and a client reading it is
// keeping up). One that is a few megabytes behind and has taken nothing for
// a couple of seconds has stopped reading: it is closed with the
// policy-violation code. Whatever it does, its cost is bounded: the window,
// one message in flight, the held snapshot and plan.
#ifndef ORVEX_WEB_PUSH_CLIENT_H
#define ORVEX_WEB_PUSH_CLIENT_H

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class QWebSocket;

namespace web {

// Backlog under which messages are sent at once.
constexpr qint64 PushWindowBytes = 256 * 1024;
// How far behind a client may fall before it is closed, and for how long
// it may take nothing while it is.
constexpr qint64 MaxBehindBytes = 4 * 1024 * 1024;
constexpr qint64 StalledMs = 2000;

class PushClient : public QObject {
    Q_OBJECT
public:
    enum class Kind { Snapshot, Plan, Exchange };

    explicit PushClient(std::unique_ptr<QWebSocket> socket);
    ~PushClient() override;

    QWebSocket *socket() const { return socket_.get(); }
    // A text message, as its UTF-8 bytes: held that way (half the size of
    // its UTF-16 form) until it goes out.
    void send(Kind kind, const QByteArray &utf8);
    // Bytes queued in the socket, for a look from outside.
    qint64 backlog() const;
    // How far behind the client is, as above.
    qint64 behind() const;
    // Snapshots replaced by a newer one before this client could take them.
    quint64 snapshotsDropped() const { return snapshotsDropped_; }
    bool closing() const { return closing_; }

    // Closes with the policy-violation code and cuts a peer off that does
    // not answer the close in a short while.
    static void CloseForPolicy(QWebSocket *socket, const QString &why);

private:
    void wrote();
    void drained();
    void sendNow(const QByteArray &utf8);

    std::unique_ptr<QWebSocket> socket_;
    QByteArray heldSnapshot_;
    QByteArray heldPlan_;
    qint64 passedBy_ = 0;      // bytes not sent since the client last took any
    qint64 inFlight_ = 0;      // the socket bytes of the last message sent
    QElapsedTimer sinceTaken_; // since the client last took a byte
    quint64 snapshotsDropped_ = 0;
    bool closing_ = false;
};

} // namespace web

#endif
