// The serial line as the exchange loop sees it: bytes out, bytes in with a
// deadline, and a way to drop what is already waiting. Three kinds stand
// behind it: a serial port, RTU frames over TCP (serial device servers), and a
// raw file descriptor (the pseudo-terminal of the embedded simulated PLC).
#ifndef ORVEX_HOST_LINE_H
#define ORVEX_HOST_LINE_H

#include <orvex/line_types.h>

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <memory>

class Line {
public:
    virtual ~Line() = default;

    // Hands size bytes to the line; false when the line has failed.
    virtual bool send(const char *data, int size) = 0;
    // Waits at most timeoutUs for input and stores up to capacity bytes.
    // Returns how many were stored, 0 when nothing came in time, -1 when the
    // line has failed.
    virtual int receive(char *buffer, int capacity, qint64 timeoutUs) = 0;
    // Drops every byte already waiting and returns how many there were.
    virtual int discardInput() = 0;
    // The reason of the last failure, for messages.
    virtual QString errorText() const = 0;
};

// Who switches an RS-485 transceiver between sending and listening.
enum class DirectionControl {
    Adapter,     // the adapter does it (or the line is not RS-485)
    KernelRs485, // the kernel's RS-485 mode on the port
    SoftwareRts, // the line raises RTS around each request itself
};

struct SerialSettings {
    QString device;
    int baud = 9600;
    char parity = 'N'; // N, E or O
    int stopBits = 1;  // 1 or 2
    DirectionControl direction = DirectionControl::Adapter;
    qint64 rtsDelayBeforeUs = 0; // KernelRs485
    qint64 rtsDelayAfterUs = 0;
    bool lowLatency = true; // ask the serial driver for low-latency mode at open
};

// Each returns null with the reason in *error when the line cannot be opened.
// *remedy (when given) says what the host can change when the port refuses
// the direction control asked for.
std::unique_ptr<Line> OpenSerialLine(const SerialSettings &settings, QString *error,
                                     orvex::Remedy *remedy = nullptr);
std::unique_ptr<Line> OpenTcpLine(const QString &host, quint16 port, int timeoutMs, QString *error);
// Wraps a raw, already configured descriptor; the caller keeps owning it.
std::unique_ptr<Line> MakeDescriptorLine(int fd);

#endif // ORVEX_HOST_LINE_H
