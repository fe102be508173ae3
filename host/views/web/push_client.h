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
#include <utility>

class QWebSocket;

namespace web {

// Backlog under which messages are sent at once.
constexpr qint64 PushWindowBytes = 256 * 1024;
// How far behind a client may fall before it is closed, and for how long
// it may take nothing while it is.
constexpr qint64 MaxBehindBytes = 4 * 1024 * 1024;
constexpr qint64 StalledMs = 2000;

// A message for every client, as its UTF-8 bytes. A WebSocket sends a text
// message only from a QString, so its UTF-16 form (twice the size: forty
// megabytes for a snapshot of a large plant) is made once, for all the text
// clients sent it at once, and only if one is; it is let go with the
// message when the broadcast ends. A client of binary frames is sent the
// bytes as they are, and a client that is behind keeps the bytes.
class PushMessage {
public:
    explicit PushMessage(QByteArray utf8) : utf8_(std::move(utf8)) {}
    const QByteArray &utf8() const { return utf8_; }
    const QString &text() const;

private:
    QByteArray utf8_;
    mutable QString text_;
    mutable bool converted_ = false;
};

class PushClient : public QObject {
    Q_OBJECT
public:
    enum class Kind { Snapshot, Plan, Exchange };
    // How the client takes the JSON text: in text frames (what any
    // WebSocket client reads), or as the same UTF-8 bytes in binary frames,
    // which spares the server the UTF-16 round trip of a text message.
    enum class Frames { Text, Binary };

    PushClient(std::unique_ptr<QWebSocket> socket, Frames frames);
    ~PushClient() override;

    QWebSocket *socket() const { return socket_.get(); }
    // A message, held as its UTF-8 bytes (half the size of its UTF-16 form)
    // while the client is behind.
    void send(Kind kind, const PushMessage &message);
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
    void sendNow(const PushMessage &message);

    std::unique_ptr<QWebSocket> socket_;
    Frames frames_;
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
