// Engineering values: what a point's raw value means in the plant's units.
//
//   value = raw × scale + offset
//
// "decimals" rounds what is shown and published; "unit" is free text that
// goes along. A write takes the engineering value, converts it back to the
// nearest raw value and refuses one the raw type cannot hold, naming the raw
// range and the engineering range it spans.
#ifndef ORVEX_HOST_MODEL_ENGINEERING_VALUE_H
#define ORVEX_HOST_MODEL_ENGINEERING_VALUE_H

#include "model/point_types.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

struct Engineering {
    double scale = 1;
    double offset = 0;
    int decimals = -1; // -1: as the value comes
    QString unit;

    bool scaled() const { return scale != 1 || offset != 0; }
};

// One value as shown and published.
struct PointValue {
    double number = 0;    // NaN where there is no number (strings, invalid BCD)
    QString text;         // as shown
    bool textual = false; // published as text, not a number (strings, raw words)
    bool exactInteger = false;
    qint64 integer = 0; // with exactInteger: the value in all its digits
};

// Whether a type is published as text rather than as a number.
bool IsTextualType(DisplayType type);

PointValue ReadPoint(const PointFormat &format, const Engineering &engineering,
                     const QByteArray &bytes, int index);

// Appends the driver's bytes of the engineering value text; false with the
// reason (the raw range and the engineering range) when it does not fit.
bool WritePoint(const PointFormat &format, const Engineering &engineering, const QString &text,
                QByteArray *bytes, QString *error);

// The engineering value of a raw number, rounded to the decimals.
double ToEngineering(const Engineering &engineering, double raw);

#endif // ORVEX_HOST_MODEL_ENGINEERING_VALUE_H
