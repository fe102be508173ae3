// The kernel's RS-485 mode on a serial descriptor (Linux TIOCSRS485): the
// UART driver raises RTS for the transmitter while a frame goes out and drops
// it afterwards, with no help from user space. Only UARTs whose driver
// implements it accept it; a USB adapter with automatic direction control
// needs none of this, and a pseudo-terminal refuses it.
#ifndef ORVEX_LINE_RS485_MODE_H
#define ORVEX_LINE_RS485_MODE_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

struct Rs485Delays {
    qint64 beforeSendUs = 0; // RTS raised this long before the first bit
    qint64 afterSendUs = 0;  // and held this long after the last one
};

// The kernel counts the delays in whole milliseconds. A delay is rounded up,
// never down: one that exists to let a transceiver settle must not be cut
// short, so 1 us becomes 1 ms and 1500 us becomes 2 ms; 0 stays 0. Values
// past what the field holds are clamped.
quint32 Rs485DelayMs(qint64 us);

// Switches the kernel's RS-485 mode on with RTS active while sending. False,
// with a message that names the device and the kernel's reason, when the
// device or its driver does not support it.
bool EnableKernelRs485(int fd, const QString &device, const Rs485Delays &delays, QString *error);

#endif // ORVEX_LINE_RS485_MODE_H
