// What the serial port and the TCP line share: both are QIODevices driven
// without an event loop, through their blocking waitFor* calls.
#ifndef ORVEX_HOST_QT_DEVICE_LINE_H
#define ORVEX_HOST_QT_DEVICE_LINE_H

#include "line/line.h"

#include <QtCore/QIODevice>

class QtDeviceLine : public Line {
public:
    bool send(const char *data, int size) override;
    int receive(char *buffer, int capacity, qint64 timeoutUs) override;
    int discardInput() override;
    QString errorText() const override { return device_.errorString(); }

protected:
    explicit QtDeviceLine(QIODevice &device) : device_(device) {}
    // False once the device is beyond use (port gone, connection closed).
    virtual bool usable() const = 0;
    // The operating system's descriptor of the device, -1 when there is none.
    virtual int descriptor() const = 0;

private:
    QIODevice &device_;
};

#endif // ORVEX_HOST_QT_DEVICE_LINE_H
