// A serial port through QSerialPort, 8 data bits, no flow control. Parity and
// stop bits are set before the port is opened: some drivers (and ptys) refuse
// to change them on an open port.
#include "line/qt_device_line.h"

#include <QtSerialPort/QSerialPort>

namespace {

QSerialPort::Parity ToQtParity(char parity)
{
    switch (parity) {
    case 'E': return QSerialPort::EvenParity;
    case 'O': return QSerialPort::OddParity;
    default: return QSerialPort::NoParity;
    }
}

class SerialLine final : public QtDeviceLine {
public:
    SerialLine() : QtDeviceLine(port_) {}

    bool open(const SerialSettings &s, QString *error)
    {
        port_.setPortName(s.device);
        port_.setBaudRate(s.baud);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(ToQtParity(s.parity));
        port_.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (port_.open(QIODevice::ReadWrite))
            return true;
        *error = QStringLiteral("cannot open serial port %1: %2").arg(s.device, port_.errorString());
        return false;
    }

protected:
    bool usable() const override
    {
        return port_.error() == QSerialPort::NoError || port_.error() == QSerialPort::TimeoutError;
    }
    int descriptor() const override { return port_.isOpen() ? int(port_.handle()) : -1; }

private:
    QSerialPort port_;
};

} // namespace

std::unique_ptr<Line> OpenSerialLine(const SerialSettings &settings, QString *error)
{
    auto line = std::make_unique<SerialLine>();
    if (!line->open(settings, error))
        return nullptr;
    return line;
}
