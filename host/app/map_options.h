// The device address map of the command line: --map native|generic, the map
// of every station the variables file gives none.
#ifndef ORVEX_HOST_APP_MAP_OPTIONS_H
#define ORVEX_HOST_APP_MAP_OPTIONS_H

#include <QtCore/QCommandLineParser>
#include <QtCore/QString>

void AddMapOptions(QCommandLineParser &parser);
// The map's name into *map (left as it is when the option is not given);
// false with the message when it names no map.
bool ReadMapOptions(const QCommandLineParser &parser, QString *map, QString *error);

#endif // ORVEX_HOST_APP_MAP_OPTIONS_H
