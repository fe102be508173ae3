// One variable as the host polls it: its place for the driver (area, index,
// station), how its values are shown, and whether it is read and written.
// The variables file and the kit's declared variables both come to this.
#ifndef ORVEX_HOST_MODEL_VARIABLE_H
#define ORVEX_HOST_MODEL_VARIABLE_H

#include "model/engineering_value.h"
#include "model/point_types.h"
#include "model/publish_rule.h"
#include "model/value_format.h"

#include <orvex/line_types.h>

#include <QtCore/QString>

struct Variable {
    QString name;
    int area = 0;
    QString addressText;
    int index = 0; // bit index or word index, from the driver's conversion
    int count = 1; // values of the display type
    int station = 1;
    DisplayType type = DisplayType::UInt16;
    ByteOrder order;           // of the multi-register types and strings
    int length = 0;            // string: characters
    int bitOfWord = -1;        // bit: 0-15 for a bit of a register
    Engineering engineering;   // scale, offset, unit, decimals
    PublishRule publish;       // deadband, min_interval, max_interval
    bool writable = true;      // the map reaches it with a write function, and its access allows it
    bool readOnly = false;     // "access": "read"
    bool maskWrite = false;    // a bit of a register its station's map writes with function 22
    bool polled = true;        // read cyclically; false for "access": "write" (broadcast writes)
    orvex::DevicePlace device; // its name on the device, under a map not the driver's own
    qint64 everyMs = 0;        // its period ("every"), its station's, or 0: the run's default

    PointFormat format() const { return PointFormat{type, order, length, bitOfWord}; }
    // Bits or words the driver reads for this variable.
    int units() const { return count * UnitsPerValue(format()); }
};

#endif // ORVEX_HOST_MODEL_VARIABLE_H
