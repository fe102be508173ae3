/*
 * Registers a command-line option, as a plain flag when valueName is null and otherwise as one
 * taking a value; texts are read as Latin-1.
 */
#include "app/add_option.h"

#include <QtCore/QCommandLineParser>

void AddOption(QCommandLineParser &parser, const char *name, const char *help,
               const char *valueName)
{
    if (valueName)
        parser.addOption(
            QCommandLineOption(QLatin1String(name), QLatin1String(help), QLatin1String(valueName)));
    else
        parser.addOption(QCommandLineOption(QLatin1String(name), QLatin1String(help)));
}
