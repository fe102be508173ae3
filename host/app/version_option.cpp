#include "app/version_option.h"

#include <QtCore/QCommandLineParser>

#include <cstdio>

#ifndef ORVEX_VERSION
#error "ORVEX_VERSION comes from the CMake project version"
#endif

void AddVersionOption(QCommandLineParser &parser)
{
    parser.addOption(
        QCommandLineOption(QStringLiteral("version"),
                           QStringLiteral("Show the version and the Qt version of the build.")));
}

bool HandleVersionOption(const QCommandLineParser &parser, const QString &program)
{
    if (!parser.isSet(QStringLiteral("version")))
        return false;
    std::fputs(qPrintable(VersionText(program)), stdout);
    return true;
}

QString VersionText(const QString &program)
{
    // QT_VERSION_STR is the Qt of the build; qVersion() the one loaded now,
    // which may be a later minor release of the same major.
    QString text = QStringLiteral("%1 %2 (Qt %3)\n")
                       .arg(program, QLatin1String(ORVEX_VERSION), QLatin1String(QT_VERSION_STR));
    if (qstrcmp(qVersion(), QT_VERSION_STR) != 0)
        text += QStringLiteral("running on Qt %1\n").arg(QLatin1String(qVersion()));
    return text;
}
