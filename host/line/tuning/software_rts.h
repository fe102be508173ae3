// RS-485 direction control done by the host, for adapters and UARTs that
// neither switch the transceiver themselves nor offer the kernel's RS-485
// mode: RTS goes up before a request and comes down once the last stop bit
// has left the UART, so the slave's reply is not talked over.
//
// The turnaround waits for the transmitter, not for a fixed time: tcdrain
// returns when the kernel has handed every byte to the UART, and then the
// line status register says when the UART's shift register is empty
// (TIOCSERGETLSR, TIOCSER_TEMT). Where the driver does not offer that
// register, tcdrain is the last word; most such drivers return from it only
// once the UART is idle.
#ifndef ORVEX_LINE_SOFTWARE_RTS_H
#define ORVEX_LINE_SOFTWARE_RTS_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

class SoftwareRts {
public:
    // fd stays the caller's; device names it in messages.
    SoftwareRts(int fd, QString device);

    // Checks once that the device lets the host drive RTS, and drops RTS so
    // the line starts listening. False with a message naming the device.
    bool prepare(QString *error);

    // Around each request: raise() before the bytes are written, and
    // releaseWhenSent() after, which returns once the transmitter is empty
    // and RTS is down again.
    bool raise(QString *error);
    bool releaseWhenSent(QString *error);

    // raise(), writes every byte to the descriptor, releaseWhenSent().
    bool send(const char *data, int size, QString *error);

    // How long releaseWhenSent() waits at most for the shift register after
    // tcdrain; past it RTS is dropped anyway, so a UART that never reports
    // empty cannot hold the bus.
    static constexpr qint64 TransmitterWaitLimitUs = 100000;

private:
    bool setRts(bool on, QString *error);
    QString failure(const char *what) const;

    int fd_;
    QString device_;
};

#endif // ORVEX_LINE_SOFTWARE_RTS_H
