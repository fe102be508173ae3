#include "views/web/push_client.h"

#include <QtCore/QTimer>
#include <QtWebSockets/QWebSocket>

namespace web {

namespace {

constexpr int CloseGraceMs = 2000;

} // namespace

PushClient::PushClient(std::unique_ptr<QWebSocket> socket) : socket_(std::move(socket))
{
    connect(socket_.get(), &QWebSocket::bytesWritten, this, &PushClient::drained);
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

void PushClient::send(Kind kind, const QString &text)
{
    if (closing_)
        return;
    if (backlog() < PushWindowBytes && heldSnapshot_.isEmpty() && heldPlan_.isEmpty())
        return sendNow(text);
    // Behind: the newest snapshot and plan wait, an older one held is
    // counted as passed by; an exchange passes by at once.
    QString *held = kind == Kind::Snapshot ? &heldSnapshot_
                    : kind == Kind::Plan   ? &heldPlan_
                                           : nullptr;
    if (held) {
        passedBy_ += held->size();
        *held = text;
    } else {
        passedBy_ += text.size();
    }
    if (backlog() + passedBy_ > MaxBehindBytes) {
        closing_ = true;
        CloseForPolicy(socket_.get(), QStringLiteral("client too far behind"));
        return;
    }
    if (backlog() < PushWindowBytes)
        drained();
}

void PushClient::drained()
{
    if (closing_ || backlog() >= PushWindowBytes)
        return;
    passedBy_ = 0;
    // The plan first: a snapshot may name blocks only the newer plan has.
    if (!heldPlan_.isEmpty())
        sendNow(std::exchange(heldPlan_, QString()));
    if (!heldSnapshot_.isEmpty())
        sendNow(std::exchange(heldSnapshot_, QString()));
}

void PushClient::sendNow(const QString &text)
{
    socket_->sendTextMessage(text);
}

void PushClient::CloseForPolicy(QWebSocket *socket, const QString &why)
{
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
    // A peer that never answers the close handshake is cut off.
    QTimer::singleShot(CloseGraceMs, socket, [socket] { socket->abort(); });
}

} // namespace web
