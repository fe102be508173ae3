/*
 * Declares the two journal options and turns their values into SpoolSettings. AddSpoolOptions()
 * has to run on the parser before it parses, and ReadSpoolOptions() after, since it looks the
 * options up by the same names.
 */
#include "publish/spool/spool_command_line.h"

namespace {

constexpr qint64 BytesPerMegabyte = 1024 * 1024;
// A journal beyond this is a typing error, not a plan (1 TiB).
constexpr qint64 MaxMegabytes = 1024 * 1024;

} // namespace

void AddSpoolOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(
        QStringLiteral("spool"),
        QStringLiteral("Keep what the broker or the primary host cannot take in a journal in DIR, "
                       "and send it when they are back."),
        QStringLiteral("dir")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("spool-max"),
        QStringLiteral("Largest journal in MB; past it the oldest records go (default 256)."),
        QStringLiteral("mb")));
}

bool ReadSpoolOptions(const QCommandLineParser &p, SpoolSettings *s, bool *wanted, QString *error)
{
    *wanted = p.isSet(QStringLiteral("spool"));
    if (!*wanted) {
        // A size without a folder is refused rather than ignored, so the user does not believe a
        // journal is kept.
        if (p.isSet(QStringLiteral("spool-max"))) {
            *error = QStringLiteral("--spool-max needs --spool DIR");
            return false;
        }
        return true;
    }
    s->dir = p.value(QStringLiteral("spool"));
    if (s->dir.isEmpty()) {
        *error = QStringLiteral("--spool wants a folder");
        return false;
    }
    if (p.isSet(QStringLiteral("spool-max"))) {
        bool ok = false;
        const qint64 mb = p.value(QStringLiteral("spool-max")).toLongLong(&ok);
        // The upper bound also keeps the product below in range: 1048576 MB is 2^40 bytes. Without
        // the option, maxBytes stays as the caller set it.
        if (!ok || mb < 1 || mb > MaxMegabytes) {
            *error = QStringLiteral("--spool-max wants a whole number of MB from 1 to %1")
                         .arg(MaxMegabytes);
            return false;
        }
        s->maxBytes = mb * BytesPerMegabyte;
    }
    return true;
}
