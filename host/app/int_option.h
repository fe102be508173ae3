// A whole-number option with its range, read the one way every option of
// orvex-host is read: unset leaves the target alone, anything else out of
// range is refused with the range in the message.
#ifndef ORVEX_HOST_APP_INT_OPTION_H
#define ORVEX_HOST_APP_INT_OPTION_H

#include <QtCore/QString>

class QCommandLineParser;

struct IntRange {
    const char *option;
    int low;
    int high;
    int *target;
};

bool ReadInt(const QCommandLineParser &parser, const IntRange &range, QString *error);

#endif // ORVEX_HOST_APP_INT_OPTION_H
