/*
 * Turns the command line, and the line file it may name, into an Options or a message. The
 * arguments are first parsed just to find --config; the file's options are then put in front of
 * the typed ones and the whole is parsed again. ParseOptions checks the values and fills the
 * fields, while OptionValues hands back the raw texts by name. The Read functions stop at the
 * first error, so after a false the Options may be half filled and is not to be used.
 */
#include "app/options.h"
#include "app/add_option.h"
#include "app/line_file.h"
#include "app/version_option.h"

#include "app/int_option.h"

#include "app/planner_options.h"

#include "app/map_options.h"
#include "app/point_options.h"
#include "net/host_port.h"

#include <QtCore/QCommandLineParser>

#include <cstdio>

namespace {

constexpr int MaxStation = 247;
constexpr int MaxRegistersPerRead = 125; // Modbus limit of one function-4 read
constexpr int MaxSilenceUs = 60000000;   // a minute: anything longer is a mistake

// The last text names the option's value; an option without one is a plain switch. Defaults appear
// here as help text only, and the accepted ranges stand in ParseArguments, so a change to either
// has to be made in both places.
void AddOptions(QCommandLineParser &p)
{
    AddOption(p, "library",
              "Driver library to load (default: beside the program, ../lib, the build tree).",
              "PATH");
    AddOption(p, "port", "Serial device of the line (default: the embedded simulated PLC).",
              "DEVICE");
    AddOption(
        p, "baud",
        "Baud rate (default 9600); also sets the RTU silences (see --silence) and the plan's wire "
        "time.",
        "N");
    AddOption(p, "parity", "Parity N, E or O (default N).", "P");
    AddOption(p, "stop", "Stop bits 1 or 2 (default 1).", "N");
    AddOption(p, "tcp", "RTU frames over TCP to a serial device server.", "HOST:PORT");
    AddOption(p, "timeout", "Response timeout in ms (default 1000).", "MS");
    AddOption(
        p, "gap",
        "Silence in ms that ends a reply shorter than expected (default 20, or 3.5 characters if "
        "longer).",
        "MS");
    AddOption(p, "turnaround", "Wait in ms after a broadcast (default 100).", "MS");
    AddOption(p, "silence",
              "Silence in microseconds kept between frames; -1: 3.5 characters at --baud "
              "(default: that with --port, 0 with --tcp and the embedded PLC).",
              "US");
    AddOption(p, "echo", "Read back and drop the local echo of a half-duplex RS485 adapter.");
    AddOption(p, "station", "Station of every request in single-station mode (default 1).", "N");
    AddOption(p, "max-block",
              "Largest request: words, or bytes of 8 bits in the bit areas (default 125).", "N");
    AddOption(p, "retries", "Failed replies tolerated before an exchange is given up (default 2).",
              "N");
    AddOption(p, "framing", "crc (plain Modbus RTU, default) or sum.", "F");
    AddOption(p, "multi-station",
              "Keep the values of several stations apart (default: on when the "
              "variables name a station other than --station).");
    AddOption(p, "single-station",
              "Single-station mode even when the variables name other stations.");
    AddOption(p, "write-mode", "2: writes go to the PLC (default); other values: local image only.",
              "N");
    AddOption(p, "poll-delay", "Pause in ms after each scan (default 0).", "MS");
    AddOption(p, "queue-max",
              "Writes and one-shot reads waiting for the line at most; beyond, a request is "
              "refused at once (default 1000).",
              "N");
    AddOption(p, "vars",
              "Variables file (JSON); default with the embedded PLC: the demo variables.", "FILE");
    AddOption(p, "json", "One JSON object per scan on standard output.");
    AddOption(p, "plain", "Plain lines per scan even on a terminal.");
    AddOption(p, "scans", "End after N scans.", "N");
    AddOption(p, "duration", "End after S seconds.", "S");
    AddOption(p, "plan",
              "Show one scan's requests as the driver builds them, and the driver's and the wire "
              "planner's "
              "plans side by side (alone: show and exit; with --json: the chosen plan as one "
              "JSON object).");
    AddOption(p, "write",
              "Write a value to a variable (repeatable); several values separated by commas.",
              "NAME=VALUE");
    AddOption(p, "read-once", "Read a variable once through the one-shot queue (repeatable).",
              "NAME");
    AddOption(p, "trace", "Every request and reply in hex with its meaning, on standard error.");
    AddOption(p, "config",
              "Line file (JSON): the options under their long names without the dashes, and "
              "\"variables\"; the command line overrides it.",
              "FILE");
    AddOption(p, "check",
              "With --config: judge the file and the variables and show the plan; no line is "
              "opened.");
}

// The one list that every parser here is given, and the line file's reader too. An option missing
// from it would make the first parse fail, and the line file would then not be read at all.
void AddAllOptions(QCommandLineParser &p)
{
    AddOptions(p);
    AddPublishOptions(p);
    AddLineOptions(p);
    AddMapOptions(p);
    AddPointOptions(p);
    AddHealthOptions(p);
    AddPlannerOptions(p);
    AddHttpOptions(p);
}

// The long names the command line gave, for the line file to leave alone.
QStringList GivenNames(const QCommandLineParser &p)
{
    return p.optionNames();
}

bool ReadLine(const QCommandLineParser &p, Options *o, QString *error)
{
    // With a line file this sees the merged arguments, so options taken from the file count as
    // well.
    if (p.isSet(QStringLiteral("port")) && p.isSet(QStringLiteral("tcp"))) {
        *error = QStringLiteral("--port and --tcp exclude each other");
        return false;
    }
    if (p.isSet(QStringLiteral("port"))) {
        o->line = LineKind::Serial;
        o->serial.device = p.value(QStringLiteral("port"));
    }
    if (p.isSet(QStringLiteral("tcp"))) {
        o->line = LineKind::Tcp;
        const QString text = p.value(QStringLiteral("tcp"));
        HostPort split;
        QString why;
        // A host alone is not enough: the port has no default here, so a text that splits well but
        // names no port is refused too.
        if (!SplitHostPort(text, 1, &split, &why) || !split.hasPort) {
            // All three texts go into one arg() call, which replaces them in a single pass: a "%3"
            // typed by the user is shown as it is and not filled in.
            const QString form =
                split.bareIpv6 ? QStringLiteral("[IPv6]:PORT") : QStringLiteral("HOST:PORT");
            *error = QStringLiteral("--tcp: %1 expected, not \"%2\"%3")
                         .arg(form, text, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
            return false;
        }
        o->tcpHost = split.host;
        o->tcpPort = split.port;
    }
    // Lower case is accepted: "e" becomes "E" before the check.
    const QString parity = p.value(QStringLiteral("parity")).toUpper();
    if (p.isSet(QStringLiteral("parity"))) {
        if (parity != QLatin1String("N") && parity != QLatin1String("E") &&
            parity != QLatin1String("O")) {
            *error = QStringLiteral("--parity: N, E or O expected");
            return false;
        }
        // The check above leaves exactly one letter, so at(0) exists; an empty value has already
        // been refused.
        o->serial.parity = parity.at(0).toLatin1();
    }
    return true;
}

bool ReadModes(const QCommandLineParser &p, Options *o, QString *error)
{
    if (p.isSet(QStringLiteral("framing"))) {
        const QString f = p.value(QStringLiteral("framing"));
        if (f != QLatin1String("crc") && f != QLatin1String("sum")) {
            *error = QStringLiteral("--framing: crc or sum expected");
            return false;
        }
        o->sumFraming = f == QLatin1String("sum");
    }
    if (p.isSet(QStringLiteral("multi-station")) && p.isSet(QStringLiteral("single-station"))) {
        *error = QStringLiteral("--multi-station and --single-station exclude each other");
        return false;
    }
    // With neither switch given the field keeps its initial value, which leaves the choice to be
    // made from the variables' stations.
    if (p.isSet(QStringLiteral("multi-station")))
        o->multiStation = MultiStation::On;
    if (p.isSet(QStringLiteral("single-station")))
        o->multiStation = MultiStation::Off;
    return true;
}

bool ReadLimits(const QCommandLineParser &p, Options *o, QString *error)
{
    if (p.isSet(QStringLiteral("scans"))) {
        bool ok = false;
        o->scans = p.value(QStringLiteral("scans")).toLongLong(&ok);
        // 0 is refused rather than taken as "no limit", because planOnly() reads a count of 0 as
        // --scans not given.
        if (!ok || o->scans < 1) {
            *error = QStringLiteral("--scans: a whole number of 1 or more is expected");
            return false;
        }
    }
    if (p.isSet(QStringLiteral("duration"))) {
        bool ok = false;
        o->durationS = p.value(QStringLiteral("duration")).toDouble(&ok);
        if (!ok || !(o->durationS > 0)) {
            *error = QStringLiteral("--duration: a number of seconds above 0 is expected");
            return false;
        }
    }
    return true;
}

} // namespace

// True when --plan stands without anything that needs a running line or its output. --json is left
// out on purpose: with --plan alone it just changes the form in which the plan is shown.
bool Options::planOnly() const
{
    return plan && scans == 0 && durationS == 0 && writes.isEmpty() && readOnce.isEmpty() &&
           !plain && !trace && !publish.any() && !http.enabled;
}

namespace {

// Declared ahead because ParseOptions calls it before its definition; both unnamed namespaces are
// the same one within this file.
bool ParseArguments(const QStringList &arguments, Options *o, QString *error);

} // namespace

namespace {

// The arguments with the line file's options before the command line's
// own, so that the command line's last word wins as it always does. false
// with the message when the file cannot be read; the arguments as they are
// without --config.
bool ExpandArguments(const QStringList &arguments, QStringList *expanded,
                     LineFileVariables *variables, QString *error)
{
    QCommandLineParser first;
    first.addHelpOption();
    AddVersionOption(first);
    AddAllOptions(first);
    *expanded = arguments;
    // Arguments that do not parse also count as success here and go on unchanged: the caller's own
    // parse meets the same error and reports it.
    if (!first.parse(arguments) || !first.isSet(QStringLiteral("config")))
        return true;
    QStringList fromFile;
    // The typed names are passed along because order settles only single values, where value()
    // takes the last. For a repeatable option such as --write, values() would return the file's
    // entries together with the typed ones.
    if (!ReadLineFile(first.value(QStringLiteral("config")), GivenNames(first), &AddAllOptions,
                      &fromFile, variables, error))
        return false;
    *expanded = arguments.mid(0, 1) + fromFile + arguments.mid(1);
    // The program name stays first, since the parser skips the first entry; the file's options
    // follow, then the typed arguments, --config among them.
    return true;
}

// Looks at the typed arguments, not the expanded ones. Empty both without --config and when the
// arguments do not parse.
QString ConfigPath(const QStringList &arguments)
{
    QCommandLineParser first;
    first.addHelpOption();
    AddVersionOption(first);
    AddAllOptions(first);
    return first.parse(arguments) ? first.value(QStringLiteral("config")) : QString();
}

} // namespace

// Gives the options that were set, from the file or typed, without checking ranges or acting on
// --help. On failure the caller's map is left as it was.
bool OptionValues(const QStringList &arguments, QMap<QString, QStringList> *values, QString *error)
{
    QStringList expanded;
    LineFileVariables variables;
    if (!ExpandArguments(arguments, &expanded, &variables, error))
        return false;
    QCommandLineParser p;
    p.addHelpOption();
    AddVersionOption(p);
    AddAllOptions(p);
    if (!p.parse(expanded)) {
        *error = p.errorText();
        return false;
    }
    values->clear();
    // An option given three times is listed three times by optionNames(); each insert replaces the
    // entry with the same full list, so nothing is doubled.
    for (const QString &name : p.optionNames())
        values->insert(name, p.values(name));
    if (!variables.document.isEmpty())
        values->insert(QStringLiteral("variables"), {QString::fromUtf8(variables.document)});
    return true;
}

// false with an empty error means that help or the version was printed, not that something went
// wrong; the caller has to tell the two apart.
bool ParseOptions(const QStringList &arguments, Options *o, QString *error)
{
    QStringList expanded;
    LineFileVariables variables;
    if (!ExpandArguments(arguments, &expanded, &variables, error))
        return false;
    const QString path = ConfigPath(arguments);
    // Arguments that do not parse come this way too, so their message is not blamed on the line
    // file.
    if (path.isEmpty()) {
        if (!ParseArguments(arguments, o, error))
            return false;
        o->arguments = arguments;
        return true;
    }
    if (!ParseArguments(expanded, o, error)) {
        // An empty error must stay empty, or a request for help would look like a failure of the
        // file.
        if (!error->isEmpty())
            *error = QStringLiteral("%1: %2").arg(path, *error);
        return false;
    }
    o->configFile = path;
    // The arguments as typed, without the file's options: parsing them again reads the file anew.
    o->arguments = arguments;
    // A variables file named by --vars wins over the variables written in the line file.
    if (!variables.document.isEmpty() && o->varsFile.isEmpty()) {
        o->varsDocument = variables.document;
        o->varsSource = variables.source;
    }
    return true;
}

namespace {

bool ParseArguments(const QStringList &arguments, Options *o, QString *error)
{
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Drives the Orvex Modbus RTU master driver on a serial line, "
                       "over TCP, or against an embedded simulated PLC."));
    p.addHelpOption();
    AddVersionOption(p);
    AddAllOptions(p);
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return false;
    }
    // Answered before the values are checked, so --help works beside a value out of range.
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(p.helpText()), stdout);
        error->clear();
        return false;
    }
    if (HandleVersionOption(p, QStringLiteral("orvex-host"))) {
        error->clear();
        return false;
    }
    if (!p.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first());
        return false;
    }
    const IntRange ints[] = {
        {"baud", 50, 4000000, &o->serial.baud},
        {"stop", 1, 2, &o->serial.stopBits},
        {"timeout", 1, 600000, &o->timeoutMs},
        {"gap", 1, 60000, &o->gapMs},
        {"turnaround", 0, 60000, &o->turnaroundMs},
        {"station", 0, MaxStation, &o->station},
        {"max-block", 1, MaxRegistersPerRead, &o->maxBlock},
        {"retries", 0, 100, &o->retries},
        {"write-mode", 0, 1000, &o->writeMode},
        {"poll-delay", 0, 3600000, &o->pollDelayMs},
        {"queue-max", 1, 1000000, &o->queueMax},
    };
    // Stops at the first option that fails, so its message is the one reported.
    for (const IntRange &r : ints) {
        if (!ReadInt(p, r, error))
            return false;
    }
    // -1 is a value the user may ask for, so it cannot stand for "not given". The number is read
    // into a local, and o->silenceUs is touched only when the option is there.
    int silence = 0;
    if (!ReadInt(p, {"silence", -1, MaxSilenceUs, &silence}, error))
        return false;
    if (p.isSet(QStringLiteral("silence")))
        o->silenceUs = silence;
    if (!ReadLine(p, o, error) || !ReadLineOptions(p, o, error) || !ReadModes(p, o, error) ||
        !ReadLimits(p, o, error) || !ReadMapOptions(p, &o->map, error) ||
        !ReadHealthOptions(p, &o->health, error) || !ReadPlannerOptions(p, &o->planner, error))
        return false;
    if (!ReadPublishOptions(p, o, error) || !ReadHttpOptions(p, &o->http, error))
        return false;
    o->library = p.value(QStringLiteral("library"));
    o->echo = p.isSet(QStringLiteral("echo"));
    o->varsFile = p.value(QStringLiteral("vars"));
    o->json = p.isSet(QStringLiteral("json"));
    o->plain = p.isSet(QStringLiteral("plain"));
    o->plan = p.isSet(QStringLiteral("plan"));
    // The repeatable options keep every value in the order given; value() would keep just the
    // last.
    o->writes = p.values(QStringLiteral("write"));
    o->readOnce = p.values(QStringLiteral("read-once"));
    o->trace = p.isSet(QStringLiteral("trace"));
    o->check = p.isSet(QStringLiteral("check"));
    // The merged arguments still hold the typed --config, so a run with a line file passes this
    // test.
    if (o->check && !p.isSet(QStringLiteral("config"))) {
        *error = QStringLiteral("--check judges a line file: give --config FILE");
        return false;
    }
    // Comes last and gets the whole Options, with the fields above already filled in.
    return ReadPointOptions(p, o, error);
}

} // namespace
