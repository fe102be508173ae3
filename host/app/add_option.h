// An option of orvex-host registered with its help text and, when it takes
// a value, the name the help shows for it: the one way every option file
// of the tool adds its options.
#ifndef ORVEX_HOST_APP_ADD_OPTION_H
#define ORVEX_HOST_APP_ADD_OPTION_H

class QCommandLineParser;

void AddOption(QCommandLineParser &parser, const char *name, const char *help,
               const char *valueName = nullptr);

#endif // ORVEX_HOST_APP_ADD_OPTION_H
