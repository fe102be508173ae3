// Qt SerialBus as a Qt program uses it: the client lives in the event loop and
// the next request goes out from the finished signal of the previous reply.
// setInterFrameDelay(0) asks for no silence; Qt then keeps its own floor, the
// 3.5-character time of the baud rate with 1.75 ms above 19 200 baud, before
// each request, which is what a Qt user gets at best.
#include "line_clients.h"
#include "measure_window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtSerialBus/QModbusDataUnit>
#include <QtSerialBus/QModbusReply>
#include <QtSerialBus/QModbusRtuSerialClient>
#include <QtSerialPort/QSerialPort>

namespace orvexbench {

namespace {

constexpr int NoInterFrameDelay = 0;

class SequentialClient {
public:
    SequentialClient(const ClientJob &job) : job_(job), window_(job.seconds) {}

    bool connect(QString *error)
    {
        client_.setConnectionParameter(QModbusDevice::SerialPortNameParameter,
                                       QString::fromStdString(job_.port));
        client_.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, LineBaud);
        client_.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        client_.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        client_.setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                       QSerialPort::OneStop);
        client_.setTimeout(ReplyTimeoutMs);
        client_.setNumberOfRetries(0);
        client_.setInterFrameDelay(NoInterFrameDelay);
        if (client_.connectDevice() && client_.state() == QModbusDevice::ConnectedState)
            return true;
        *error = client_.errorString();
        return false;
    }

    // Runs the warm-up and the window inside the event loop.
    ClientResult run()
    {
        QTimer::singleShot(0, [this] { sendNext(); });
        QCoreApplication::exec();
        client_.disconnectDevice();
        return result_;
    }

private:
    void sendNext()
    {
        if (warmupLeft_ == 0 && !windowOpen_) {
            windowOpen_ = true;
            window_.start();
        }
        if (windowOpen_ && !window_.running()) {
            window_.finish(result_);
            QCoreApplication::quit();
            return;
        }
        QModbusReply *reply = send();
        if (!reply) {
            count(false);
            QTimer::singleShot(0, [this] { sendNext(); });
            return;
        }
        QObject::connect(reply, &QModbusReply::finished, reply, [this, reply] {
            count(reply->error() == QModbusDevice::NoError);
            reply->deleteLater();
            sendNext();
        });
    }

    QModbusReply *send()
    {
        if (job_.operation == Operation::ReadRegisters) {
            return client_.sendReadRequest(
                QModbusDataUnit(QModbusDataUnit::InputRegisters, ReadAddress, ReadQuantity),
                ServerStation);
        }
        const QList<quint16> value{++value_};
        return client_.sendWriteRequest(
            QModbusDataUnit(QModbusDataUnit::HoldingRegisters, WriteAddress, value), ServerStation);
    }

    void count(bool good)
    {
        if (!windowOpen_) {
            --warmupLeft_;
            return;
        }
        if (good)
            ++result_.exchanges;
        else
            ++result_.failures;
    }

    ClientJob job_;
    QModbusRtuSerialClient client_;
    MeasureWindow window_;
    ClientResult result_;
    int warmupLeft_ = job_.warmupExchanges;
    bool windowOpen_ = false;
    quint16 value_ = 0;
};

} // namespace

ClientResult RunQtSerialBusClient(const ClientJob &job)
{
    SequentialClient client(job);
    QString error;
    if (!client.connect(&error))
        return ClientFailure("connectDevice: " + error.toStdString());
    return client.run();
}

} // namespace orvexbench
