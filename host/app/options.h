// The command line of orvex-host.
#ifndef ORVEX_HOST_OPTIONS_H
#define ORVEX_HOST_OPTIONS_H

#include "app/health_options.h"
#include "app/http_options.h"
#include "app/line_options.h"
#include "app/publish_options.h"

#include <orvex/line.h>
#include <orvex/orvex.h>

#include <QtCore/QStringList>

#include <optional>

enum class LineKind { Embedded, Serial, Tcp, ModbusTcp };
enum class MultiStation { Auto, On, Off };

struct Options {
    QString library;
    LineKind line = LineKind::Embedded;
    SerialPortOptions serial;
    QString tcpHost; // --tcp, --modbus-tcp
    quint16 tcpPort = 0;
    SerialTuning tuning;
    int timeoutMs = 1000;
    int gapMs = -1; // inter-character silence ending a short reply; -1: default
    int turnaroundMs = 100;
    bool echo = false;
    // Silence between frames in microseconds, -1 for 3.5 characters at the
    // baud rate; unset: the default of the kind of line.
    std::optional<qint64> silenceUs;

    int station = 1;
    int maxBlock = 125;
    int retries = 2;
    bool sumFraming = false;
    MultiStation multiStation = MultiStation::Auto;
    int writeMode = orvex::WriteToPlc;
    int pollDelayMs = 0;
    int queueMax = orvex::DefaultQueueLimit; // writes and one-shot reads open at once
    QString map;                             // device address map by name; empty: native

    QString varsFile;
    bool json = false;
    bool plain = false;
    qint64 scans = 0;     // 0: no limit
    double durationS = 0; // 0: no limit
    bool plan = false;
    QStringList writes;
    QStringList readOnce;
    QStringList quickReads; // --read ranges, in place of a variables file
    QString probe;          // --probe range
    QString probeEmit;      // --emit FILE
    QString probeWrite;     // --probe-write REF
    bool trace = false;
    PublishOptions publish; // MQTT and the scan log
    HealthOptions health;
    orvex::PlannerSettings planner; // the wire planner unless told otherwise
    HttpOptions http;
    QString configFile;      // --config: the line file the options came from
    bool check = false;      // --check: the configuration judged and the plan shown, no line opened
    QByteArray varsDocument; // the line file's own "variables", when it holds them
    QString varsSource;      // how messages name that document
    QStringList arguments;   // as given, for a reload to read the line file again
    // Only the plan is wanted: nothing asks for a run or a view, whatever the line.
    bool planOnly() const;
};

// Parses the arguments (arguments[0] is the program). On a usage error
// returns false with the message; on --help or --version returns false with
// an empty message after printing.
bool ParseOptions(const QStringList &arguments, Options *options, QString *error);

// Every option the arguments and their line file set, by long name, with its
// values (a line file's own variables under "variables"): what a reload
// compares. false with the message when the file cannot be read.
bool OptionValues(const QStringList &arguments, QMap<QString, QStringList> *values, QString *error);

#endif // ORVEX_HOST_OPTIONS_H
