/*
 * Declares the scan log's options on a parser and, once that parser has run, turns them into
 * ScanLogOptions. Reading has three outcomes: false with a message, true with *wanted false, and
 * true with the options filled in. AddLogOptions has to come first on the same parser.
 */
#include "publish/log_command_line.h"

namespace {
// A rotation size beyond this is a typo, not a plan (a terabyte).
constexpr double MaxRotateMegabytes = 1024.0 * 1024.0;
} // namespace

void AddLogOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(
        QStringLiteral("log"),
        QStringLiteral("Append one line per scan to FILE: CSV (.csv) or JSON lines (.jsonl)."),
        QStringLiteral("file")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("log-rotate"),
        QStringLiteral("Rotate the log (FILE.1 ... FILE.5) before it passes MB megabytes."),
        QStringLiteral("mb")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("log-on-change"),
        QStringLiteral("Log a scan only when a value or its quality changed as the variables' "
                       "publishing rules let it out (deadband, min_interval, max_interval).")));
}

bool ReadLogOptions(const QCommandLineParser &p, ScanLogOptions *o, bool *wanted, QString *error)
{
    *wanted = p.isSet(QStringLiteral("log"));
    // The other two options only modify --log, so either one given alone is an error rather than
    // silently ignored.
    if (!*wanted) {
        for (const char *name : {"log-rotate", "log-on-change"}) {
            if (p.isSet(QLatin1String(name))) {
                *error = QStringLiteral("--%1 needs --log").arg(QLatin1String(name));
                return false;
            }
        }
        return true;
    }
    o->path = p.value(QStringLiteral("log"));
    o->onChange = p.isSet(QStringLiteral("log-on-change"));
    if (p.isSet(QStringLiteral("log-rotate"))) {
        bool ok = false;
        // NaN fails every comparison, so the test below is !(mb > 0): mb <= 0 would let it
        // through.
        const double mb = p.value(QStringLiteral("log-rotate")).toDouble(&ok);
        if (!ok || !(mb > 0) || mb > MaxRotateMegabytes) {
            *error = QStringLiteral("--log-rotate wants a size in megabytes above 0");
            return false;
        }
        // Fractions of a megabyte are allowed: 0.5 gives half of BytesPerMegabyte.
        o->rotateBytes = qint64(mb * double(scanlog::BytesPerMegabyte));
    }
    return true;
}
