// One variable as the host polls it: its place for the driver (area, index,
// station), how its values are shown, and whether it is read and written.
// The variables file and the kit's declared variables both come to this.
#ifndef ORVEX_HOST_MODEL_VARIABLE_H
#define ORVEX_HOST_MODEL_VARIABLE_H

#include "model/value_format.h"

#include <QtCore/QString>

struct Variable {
    QString name;
    int area = 0;
    QString addressText;
    int index = 0; // bit index or word index, from the driver's conversion
    int count = 1; // values of the display type
    int station = 1;
    DisplayType type = DisplayType::UInt16;
    WordOrder order = WordOrder::HighFirst;
    bool writable = true; // the station's map reaches it with a write function
    bool polled = true;   // read cyclically; false for "access": "write" (broadcast writes)

    // Bits or words the driver reads for this variable.
    int units() const { return count * UnitsPerValue(type); }
};

#endif // ORVEX_HOST_MODEL_VARIABLE_H
