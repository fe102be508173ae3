/*
 * Parses the start's own arguments again, compares the result with the values the process runs on,
 * and carries over only the option groups that can change meanwhile. The variables are handed over
 * first, then the line is reopened if it must be, and the shared options are written last so that
 * they describe what was taken. watch() has to come before the first reload(), or the comparison
 * would start from an empty map.
 */
#include "app/line_reload.h"

#include "app/exchange_settings.h"
#include "views/view_text.h"

namespace {

// The options of the line itself, which a reopen takes.
void TakeLineOptions(const Options &from, Options *to)
{
    to->line = from.line;
    to->serial = from.serial;
    to->tcpHost = from.tcpHost;
    to->tcpPort = from.tcpPort;
    to->tuning = from.tuning;
    to->timeoutMs = from.timeoutMs;
    to->gapMs = from.gapMs;
    to->turnaroundMs = from.turnaroundMs;
    to->echo = from.echo;
    to->silenceUs = from.silenceUs;
}

void TakeVariablesOptions(const Options &from, Options *to)
{
    to->varsFile = from.varsFile;
    to->varsDocument = from.varsDocument;
    to->varsSource = from.varsSource;
}

} // namespace

void LineReload::watch()
{
    QString error;
    if (!options_.configFile.isEmpty())
        OptionValues(options_.arguments, &running_, &error);
    // The connection ends with host_, not with this object, and the lambda holds this: the
    // LineReload must outlive the last signal.
    QObject::connect(&host_, &orvex::LineHost::variablesReplaced, &host_,
                     [this](const QString &message) {
                         SayAt(LogPriority::Notice, QStringLiteral("reload: %1").arg(message));
                         notifier_.ready(message);
                     });
}

bool LineReload::reload(QString *message)
{
    // Each reloading() needs a ready() to close it: a refusal sends it below, a success leaves it
    // to the handler in watch(), once the variables are replaced.
    notifier_.reloading();
    if (apply(message)) {
        SayAt(LogPriority::Notice, QStringLiteral("reload: %1").arg(*message));
        return true;
    }
    SayAt(LogPriority::Error,
          QStringLiteral("reload refused: %1; the running configuration stays").arg(*message));
    notifier_.ready(QStringLiteral("reload refused: %1").arg(*message));
    return false;
}

// Every check comes before any change: a file refused changes nothing.
bool LineReload::apply(QString *message)
{
    if (options_.configFile.isEmpty()) {
        *message = QStringLiteral("orvex-host runs without --config: there is no line file to "
                                  "read again");
        return false;
    }
    Options next;
    OptionMap values;
    if (!ParseOptions(options_.arguments, &next, message) ||
        !OptionValues(options_.arguments, &values, message))
        return false;
    const ReloadChanges changes = CompareForReload(running_, values);
    // The embedded PLC is a line of the process's own: it cannot be swapped.
    const bool reopen =
        changes.line && options_.line != LineKind::Embedded && next.line != LineKind::Embedded;
    // A changed line that cannot be reopened, because either side is the embedded PLC, joins the
    // options named as waiting for a restart.
    QStringList later = changes.restartOnly;
    if (changes.line && !reopen)
        later.prepend(QStringLiteral("the line"));
    if (!take_(next, message))
        return false;
    if (reopen && !host_.replaceLine(LineSettingsFor(next), message))
        return false;
    running_ = RunningAfterReload(running_, values, changes);
    // Whatever is not copied here or below keeps its old value in options_, which is still the one
    // in force.
    TakeVariablesOptions(next, &options_);
    if (reopen)
        TakeLineOptions(next, &options_);
    *message = QStringLiteral("%1: the variables are taken at the next scan boundary")
                   .arg(options_.configFile);
    if (reopen)
        *message += QStringLiteral("; the line is reopened with its new options");
    if (!later.isEmpty())
        *message +=
            QStringLiteral("; applied only by a restart: %1").arg(later.join(QStringLiteral(", ")));
    return true;
}
