// Parsing the paced-line options.
#include "sim/paced_options.h"

#include "sim/rtu_server.h"

#include <QStringList>

#include <cmath>

namespace orvexsim {

namespace {

// Declares the paced line's command-line options and turns their parsed values into a
// PacedOptions. ReadPacedOptions() runs the steps: it notes whether --baud was given, reads the
// line settings, then the behaviours of single stations, and last refuses paced options that came
// without --baud. The first bad value ends the reading with false and a text in *error, leaving
// the options partly filled. The parser needs the options of PacedCommandLineOptions() before it
// parses the command line.
constexpr std::int64_t UsPerMs = 1000;
const char *const BaudName = "baud";
const char *const ParityName = "parity";
const char *const StopBitsName = "stop-bits";
const char *const TurnaroundName = "turnaround";
const char *const SeedName = "seed";
const char *const DeadName = "dead";
const char *const LateName = "late";
const char *const EveryName = "answer-every";
const char *const ShareName = "answer-share";
const char *const StationTurnaroundName = "station-turnaround";

QString Name(const char *name)
{
    return QString::fromLatin1(name);
}

// Returns false so that a caller can set the text and leave in one statement. error must not be
// null.
bool Fail(QString *error, const QString &text)
{
    *error = text;
    return false;
}

// Station 0 is refused because it is the broadcast address, which no single station answers.
// *station is overwritten even when the text is bad, so use it only after a true result.
bool ParseStation(const QString &text, int *station)
{
    bool ok = false;
    *station = text.trimmed().toInt(&ok, 10);
    return ok && *station >= 1 && *station <= RtuServer::MaxStation;
}

// "STATION:VALUE" into its two halves.
bool SplitPair(const QString &text, int *station, QString *value)
{
    // The first colon splits the text: "3:250" gives station 3 and value "250". A further colon
    // stays in the value, where the number parsing then rejects it.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    *value = text.mid(colon + 1).trimmed();
    return ParseStation(text.left(colon), station) && !value->isEmpty();
}

// Takes fractions of a millisecond and rounds to whole microseconds: "2.5" becomes 2500. The upper
// limit is one hour, and infinity and NaN are refused, so the rounding always gets a number that
// fits.
bool ParseMs(const QString &text, std::int64_t *us)
{
    bool ok = false;
    const double ms = text.toDouble(&ok);
    if (!ok || !std::isfinite(ms) || ms < 0 || ms > 3600.0 * 1000)
        return false;
    *us = std::int64_t(std::llround(ms * double(UsPerMs)));
    return true;
}

// Applies one STATION:VALUE option to its station's behaviour.
template <typename Apply>
bool ForEachPair(const QCommandLineParser &parser, const char *name, QString *error,
                 std::map<int, StationBehaviour> *behaviours, Apply apply)
{
    for (const QString &text : parser.values(Name(name))) {
        int station = 0;
        QString value;
        // The pair is split first, so apply only sees a valid station number. The map's [] creates
        // a station's entry on first use and finds it again later, so different options for one
        // station add up in one entry, while a repeat of the same option replaces the earlier
        // value.
        if (!SplitPair(text, &station, &value) || !apply(value, &(*behaviours)[station]))
            return Fail(error, QStringLiteral("bad --%1: %2").arg(Name(name), text));
    }
    return true;
}

bool ReadLine(const QCommandLineParser &parser, PacedOptions *options, QString *error)
{
    bool ok = false;
    // An option that was not given yields its declared default here, so defaults pass through the
    // same checks as typed values.
    options->timing.baud = parser.value(Name(BaudName)).toInt(&ok, 10);
    if (!ok || options->timing.baud <= 0)
        return Fail(error, QStringLiteral("bad --baud: ") + parser.value(Name(BaudName)));
    if (!ParseParity(parser.value(Name(ParityName)), &options->timing.parity))
        return Fail(error, QStringLiteral("bad --parity: ") + parser.value(Name(ParityName)));
    options->timing.stopBits = parser.value(Name(StopBitsName)).toInt(&ok, 10);
    // The baud rate has already been checked above, so valid() can only fail here over the stop
    // bits and the message names the right option.
    if (!ok || !options->timing.valid())
        return Fail(error, QStringLiteral("bad --stop-bits: ") + parser.value(Name(StopBitsName)));
    if (!ParseMs(parser.value(Name(TurnaroundName)), &options->turnaroundUs))
        return Fail(error,
                    QStringLiteral("bad --turnaround: ") + parser.value(Name(TurnaroundName)));
    // An unsigned parse: a negative seed or one beyond 32 bits is an error, not wrapped round.
    options->seed = parser.value(Name(SeedName)).toUInt(&ok, 10);
    if (!ok)
        return Fail(error, QStringLiteral("bad --seed: ") + parser.value(Name(SeedName)));
    return true;
}

bool ReadBehaviours(const QCommandLineParser &parser, PacedOptions *options, QString *error)
{
    // Entries are added to whatever the map already holds, so the caller should pass fresh
    // options.
    auto &behaviours = options->behaviours;
    for (const QString &text : parser.values(Name(DeadName))) {
        int station = 0;
        if (!ParseStation(text, &station))
            return Fail(error, QStringLiteral("bad --dead: ") + text);
        behaviours[station].dead = true;
    }
    // The && chain stops at the first group with a bad value, so *error keeps that group's
    // message.
    return ForEachPair(
               parser, LateName, error, &behaviours,
               [](const QString &v, StationBehaviour *b) { return ParseMs(v, &b->lateUs); }) &&
           ForEachPair(parser, StationTurnaroundName, error, &behaviours,
                       [](const QString &v, StationBehaviour *b) {
                           return ParseMs(v, &b->turnaroundUs);
                       }) &&
           ForEachPair(parser, EveryName, error, &behaviours,
                       [](const QString &v, StationBehaviour *b) {
                           bool ok = false;
                           b->answerEvery = v.toInt(&ok, 10);
                           // 1 means every request is heard; 0 would leave no Nth request to count
                           // to.
                           return ok && b->answerEvery >= 1;
                       }) &&
           ForEachPair(parser, ShareName, error, &behaviours,
                       [](const QString &v, StationBehaviour *b) {
                           bool ok = false;
                           b->answerShare = v.toDouble(&ok);
                           // NaN fails both comparisons, so it is refused along with values
                           // outside 0 to 1.
                           return ok && b->answerShare >= 0 && b->answerShare <= 1;
                       });
}

} // namespace

// Options with a fourth field have a default that value() returns when they are not given. The
// station options have none, so values() is empty for them and their loops do nothing.
QList<QCommandLineOption> PacedCommandLineOptions()
{
    return {
        {Name(BaudName),
         QStringLiteral(
             "Line speed. Given, the stations are served on a paced line that keeps this "
             "speed's character and silence times (a request ends after 3.5 characters of "
             "silence, a gap over 1.5 characters discards it, replies leave one character "
             "time apart); without --device it makes its own pty pair and prints the "
             "host's end. Not given, replies go out at once at 115200 (a pty's speed)."),
         QStringLiteral("N"), QStringLiteral("115200")},
        {Name(ParityName), QStringLiteral("Paced line: parity N, E or O (default N)."),
         QStringLiteral("P"), QStringLiteral("N")},
        {Name(StopBitsName), QStringLiteral("Paced line: stop bits, 1 or 2 (default 1)."),
         QStringLiteral("N"), QStringLiteral("1")},
        {Name(TurnaroundName),
         QStringLiteral("Paced line: time from a request's end to the reply's start (default 2)."),
         QStringLiteral("MS"), QStringLiteral("2")},
        {Name(StationTurnaroundName), QStringLiteral("Paced line: one station's own turnaround."),
         QStringLiteral("STATION:MS")},
        {Name(DeadName), QStringLiteral("Paced line: a station that never answers (repeatable)."),
         QStringLiteral("STATION")},
        {Name(LateName),
         QStringLiteral("Paced line: a station that answers MS after each request instead of its "
                        "turnaround, e.g. after the host's timeout."),
         QStringLiteral("STATION:MS")},
        {Name(EveryName),
         QStringLiteral("Paced line: a station that hears only every Nth request to it."),
         QStringLiteral("STATION:N")},
        {Name(ShareName),
         QStringLiteral("Paced line: a station that hears each request with probability FRACTION "
                        "(0 to 1), drawn from --seed."),
         QStringLiteral("STATION:FRACTION")},
        {Name(SeedName), QStringLiteral("Paced line: seed of --answer-share (default 1)."),
         QStringLiteral("N"), QStringLiteral("1")},
    };
}

bool ReadPacedOptions(const QCommandLineParser &parser, PacedOptions *options, QString *error)
{
    // The value cannot tell whether the line is paced, since --baud has a default; isSet() is true
    // only when the user gave the option.
    options->paced = parser.isSet(Name(BaudName));
    if (!ReadLine(parser, options, error) || !ReadBehaviours(parser, options, error))
        return false;
    const bool lineOptionSet = parser.isSet(Name(ParityName)) || parser.isSet(Name(StopBitsName)) ||
                               parser.isSet(Name(TurnaroundName)) || parser.isSet(Name(SeedName));
    // Runs after both reads because it needs the filled map: any entry there shows that a station
    // option was given. The line options always have a value, so they are asked with isSet(). For
    // example, --seed 7 without --baud is refused even though 7 is a good seed.
    if (!options->paced && (lineOptionSet || !options->behaviours.empty()))
        return Fail(error, QStringLiteral("the paced-line options need --baud"));
    return true;
}

} // namespace orvexsim
