#include "views/web/push_client.h"

#include <QtCore/QTimer>
#include <QtWebSockets/QWebSocket>

#include <algorithm>

namespace web {

namespace {

constexpr int CloseGraceMs = 2000;

} // namespace

const QString &PushMessage::text() const
{
    if (!converted_) {
        text_ = QString::fromUtf8(utf8_);
        converted_ = true;
    }
    return text_;
}

PushClient::PushClient(std::unique_ptr<QWebSocket> socket, Frames frames)
    : socket_(std::move(socket)), frames_(frames)
{
    connect(socket_.get(), &QWebSocket::bytesWritten, this, &PushClient::wrote);
    sinceTaken_.start();
}

PushClient::~PushClient()
{
    if (socket_)
        socket_->disconnect(this);
}

qint64 PushClient::backlog() const
{
    return socket_->bytesToWrite();
}

qint64 PushClient::behind() const
{
    return std::max<qint64>(0, backlog() - inFlight_) + passedBy_;
}

void PushClient::send(Kind kind, const PushMessage &message)
{
    if (closing_)
        return;
    if (backlog() < PushWindowBytes && heldSnapshot_.isEmpty() && heldPlan_.isEmpty())
        return sendNow(message);
    const QByteArray &utf8 = message.utf8();
    // Behind: the newest snapshot and plan wait, an older one held is
    // counted as passed by; an exchange passes by at once.
    QByteArray *held = kind == Kind::Snapshot ? &heldSnapshot_
                       : kind == Kind::Plan   ? &heldPlan_
                                              : nullptr;
    if (held) {
        if (kind == Kind::Snapshot && !held->isEmpty())
            ++snapshotsDropped_;
        passedBy_ += held->size();
        *held = utf8;
    } else {
        passedBy_ += utf8.size();
    }
    if (behind() > MaxBehindBytes && sinceTaken_.elapsed() >= StalledMs) {
        closing_ = true;
        CloseForPolicy(socket_.get(), QStringLiteral("client too far behind"));
        return;
    }
    if (backlog() < PushWindowBytes)
        drained();
}

// The client took bytes: it is reading, however slowly, so what passed it
// by until now does not count against it.
void PushClient::wrote()
{
    passedBy_ = 0;
    sinceTaken_.start();
    drained();
}

void PushClient::drained()
{
    if (closing_ || backlog() >= PushWindowBytes)
        return;
    // The plan first: a snapshot may name blocks only the newer plan has.
    if (!heldPlan_.isEmpty())
        sendNow(PushMessage(std::exchange(heldPlan_, QByteArray())));
    if (!heldSnapshot_.isEmpty())
        sendNow(PushMessage(std::exchange(heldSnapshot_, QByteArray())));
}

void PushClient::sendNow(const PushMessage &message)
{
    const qint64 before = backlog();
    if (frames_ == Frames::Binary)
        socket_->sendBinaryMessage(message.utf8());
    else
        socket_->sendTextMessage(message.text());
    inFlight_ = backlog() - before;
}

void PushClient::CloseForPolicy(QWebSocket *socket, const QString &why)
{
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
    // A peer that never answers the close handshake is cut off.
    QTimer::singleShot(CloseGraceMs, socket, [socket] { socket->abort(); });
}

} // namespace web
