// The options that read a device without a variables file: --read (quick
// reads) and --probe with --emit and --probe-write (the commissioning
// probe). Both address the device as its manual does, so without --map they
// take the generic map (holding and input registers, coils and discrete
// inputs from 0).
#ifndef ORVEX_HOST_APP_POINT_OPTIONS_H
#define ORVEX_HOST_APP_POINT_OPTIONS_H

#include <QtCore/QCommandLineParser>

struct Options;

void AddPointOptions(QCommandLineParser &parser);
bool ReadPointOptions(const QCommandLineParser &parser, Options *options, QString *error);

#endif // ORVEX_HOST_APP_POINT_OPTIONS_H
