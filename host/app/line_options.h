// The command line of the line's kind beyond --port and --tcp: Modbus TCP
// (--modbus-tcp), RS-485 direction control (--rs485, --rts, --rts-delay-*)
// and the USB adapter latency (--no-low-latency).
#ifndef ORVEX_HOST_APP_LINE_OPTIONS_H
#define ORVEX_HOST_APP_LINE_OPTIONS_H

#include <orvex/line.h>

#include <QtCore/QString>

class QCommandLineParser;
struct Options;

// The serial port of --port, --baud, --parity and --stop-bits.
struct SerialPortOptions {
    QString device;
    int baud = 9600;
    char parity = 'N'; // N, E or O
    int stopBits = 1;  // 1 or 2
};

// What the serial port is asked at open.
struct SerialTuning {
    orvex::LineSettings::Direction direction = orvex::LineSettings::Direction::Adapter;
    qint64 rtsDelayBeforeUs = 0;
    qint64 rtsDelayAfterUs = 0;
    bool lowLatency = true;
};

void AddLineOptions(QCommandLineParser &parser);
// Sets options->line to LineKind::ModbusTcp (host and port in tcpHost and
// tcpPort) and options->tuning; false with the message on a bad value or a
// combination that cannot work.
bool ReadLineOptions(const QCommandLineParser &parser, Options *options, QString *error);

#endif // ORVEX_HOST_APP_LINE_OPTIONS_H
