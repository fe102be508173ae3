#ifndef ORVEX_HOST_VERSION_OPTION_H
#define ORVEX_HOST_VERSION_OPTION_H

#include <QtCore/QString>

class QCommandLineParser;

// --version: the project's version and the Qt the tool was built against.
// Since Qt values cross the driver's interface, a host built against another
// Qt major cannot use this build; the line says which one it is.
void AddVersionOption(QCommandLineParser &parser);

// True when --version was given; the text is then printed to stdout.
bool HandleVersionOption(const QCommandLineParser &parser, const QString &program);

// "orvex-host 1.0.0 (Qt 6.4.2)": the first line help2man takes the version from.
QString VersionText(const QString &program);

#endif // ORVEX_HOST_VERSION_OPTION_H
