// A serial port through QSerialPort, 8 data bits, no flow control. Parity and
// stop bits are set before the port is opened: some drivers (and ptys) refuse
// to change them on an open port. Once open, the port is tuned: low-latency
// mode asked of the driver (unless left alone), and RS-485 direction control
// by the kernel or by RTS switched here around each request.
#include "line/qt_device_line.h"

#include "line/tuning/low_latency.h"
#include "line/tuning/rs485_mode.h"
#include "line/tuning/serial_lock.h"
#include "line/tuning/software_rts.h"

#include <QtSerialPort/QSerialPort>

#include <cerrno>
#include <optional>

namespace {

QSerialPort::Parity ToQtParity(char parity)
{
    switch (parity) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    default:
        return QSerialPort::NoParity;
    }
}

class SerialLine final : public QtDeviceLine {
public:
    SerialLine() : QtDeviceLine(port_) {}

    bool open(const SerialSettings &s, QString *error, orvex::Remedy *remedy)
    {
        port_.setPortName(s.device);
        port_.setBaudRate(s.baud);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(ToQtParity(s.parity));
        port_.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!port_.open(QIODevice::ReadWrite)) {
            *error = openFailure(s.device, remedy);
            return false;
        }
        return tune(s, error, remedy);
    }

    bool send(const char *data, int size) override
    {
        if (!rts_)
            return QtDeviceLine::send(data, size);
        // Every byte must have left before RTS comes down, which
        // QtDeviceLine::send ensures for the kernel's buffer; releaseWhenSent
        // waits for the UART's.
        if (!rts_->raise(&rtsError_))
            return false;
        const bool sent = QtDeviceLine::send(data, size);
        return rts_->releaseWhenSent(&rtsError_) && sent;
    }

    QString errorText() const override
    {
        return rtsError_.isEmpty() ? QtDeviceLine::errorText() : rtsError_;
    }

protected:
    bool usable() const override
    {
        return port_.error() == QSerialPort::NoError || port_.error() == QSerialPort::TimeoutError;
    }
    int descriptor() const override { return port_.isOpen() ? int(port_.handle()) : -1; }

private:
    // A device another program holds is named as such, with the holder's
    // PID when its lock file says it: "permission error" would send the
    // user to the device's access rights instead.
    QString openFailure(const QString &device, orvex::Remedy *remedy) const
    {
        // Taken at once: the lock file's reading below sets errno anew.
        const bool busy = errno == EBUSY;
        const qint64 holder = SerialLockHolder(device);
        if (holder > 0 || (port_.error() == QSerialPort::PermissionError && busy)) {
            if (remedy)
                *remedy = orvex::Remedy{orvex::Remedy::Kind::DeviceInUse, holder};
            return DeviceInUseText(device, holder);
        }
        return QStringLiteral("cannot open serial port %1: %2").arg(device, port_.errorString());
    }

    bool tune(const SerialSettings &s, QString *error, orvex::Remedy *remedy)
    {
        const int fd = int(port_.handle());
        // A device without the setting (a pty, most on-board UARTs) is left
        // as it is; the tool says separately when a latency timer is high.
        if (s.lowLatency)
            RequestLowLatency(fd);
        switch (s.direction) {
        case DirectionControl::Adapter:
            return true;
        case DirectionControl::KernelRs485:
            if (EnableKernelRs485(fd, s.device, Rs485Delays{s.rtsDelayBeforeUs, s.rtsDelayAfterUs},
                                  error))
                return true;
            if (remedy)
                *remedy = orvex::Remedy{orvex::Remedy::Kind::SoftwareRts, 0};
            return false;
        case DirectionControl::SoftwareRts:
            rts_.emplace(fd, s.device);
            return rts_->prepare(error);
        }
        return true;
    }

    QSerialPort port_;
    std::optional<SoftwareRts> rts_;
    QString rtsError_;
};

} // namespace

std::unique_ptr<Line> OpenSerialLine(const SerialSettings &settings, QString *error,
                                     orvex::Remedy *remedy)
{
    auto line = std::make_unique<SerialLine>();
    if (!line->open(settings, error, remedy))
        return nullptr;
    return line;
}
