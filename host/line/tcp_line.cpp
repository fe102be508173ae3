// RTU frames over TCP, as serial device servers carry them: the same bytes as
// on the serial side, no MBAP header. Nagle's delay is switched off so that a
// request leaves at once.
#include "line/qt_device_line.h"

#include <QtNetwork/QTcpSocket>

namespace {

class TcpLine final : public QtDeviceLine {
public:
    TcpLine() : QtDeviceLine(socket_) {}

    bool connect(const QString &host, quint16 port, int timeoutMs, QString *error)
    {
        socket_.connectToHost(host, port);
        if (socket_.waitForConnected(timeoutMs)) {
            socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            return true;
        }
        *error = QStringLiteral("cannot connect to %1:%2: %3")
                     .arg(host)
                     .arg(port)
                     .arg(socket_.errorString());
        return false;
    }

protected:
    bool usable() const override { return socket_.state() == QAbstractSocket::ConnectedState; }
    int descriptor() const override { return int(socket_.socketDescriptor()); }

private:
    QTcpSocket socket_;
};

} // namespace

std::unique_ptr<Line> OpenTcpLine(const QString &host, quint16 port, int timeoutMs, QString *error)
{
    auto line = std::make_unique<TcpLine>();
    if (!line->connect(host, port, timeoutMs, error))
        return nullptr;
    return line;
}
