// A device address map: where each index of the driver's areas lives on a
// device, and with which function codes it is read and written.
//
// The driver speaks its own PLC family's map (the native map). A device that
// keeps its data elsewhere (holding registers from 0, say) is reached by
// rewriting each request at the edge of the line; the map is the table that
// rewrite follows. An area is cut into windows of consecutive indexes; each
// window has a function code and a base Modbus address for reading and for
// writing, and a request must lie within one window.
#ifndef ORVEX_HOST_TRANSPORT_MAP_DEVICE_MAP_H
#define ORVEX_HOST_TRANSPORT_MAP_DEVICE_MAP_H

#include "domain/map/modbus_function.h"

#include <orvex/orvex.h>

#include <QtCore/QList>
#include <QtCore/QString>

#include <array>
#include <optional>

// One direction of a window: the function that reaches it (None: it cannot
// be reached this way) and the Modbus address of the window's first index.
struct MapAccess {
    ModbusFunction function = ModbusFunction::None;
    quint32 base = 0;
};

struct MapWindow {
    qint32 first = 0; // first driver index of the window (bit index or word index)
    qint32 last = 0;  // last driver index, inclusive
    MapAccess read;
    MapAccess write; // the single-write function; several units go out with its multiple form

    bool holds(qint64 index) const { return index >= first && index <= last; }
};

// Where one driver request lands on the device.
struct MapTarget {
    ModbusFunction function = ModbusFunction::None;
    quint16 address = 0;
    quint16 quantity = 0; // registers or bits
};

class DeviceMap {
public:
    // The driver's own map: word index i is read with function 4 at 30101 + i
    // and written with 6/16 at 40101 + i; coils at 1 + bit (read 1, write 5);
    // inputs read with 2 at 10001 + bit; auxiliary bits read with 2 at
    // 10321 + bit and written with 5 at 321 + bit.
    static DeviceMap native();
    // Holding registers 0-32767 as words 0-32767 (read 3, write 6/16), input
    // registers 0-32767 as words 32768-65535 (read 4, read only), coils from
    // 0 (read 1, write 5), discrete inputs from 0 (read 2); area 2 unused.
    static DeviceMap generic();
    // A map of no windows, to be filled with addWindow.
    explicit DeviceMap(const QString &name);

    const QString &name() const { return name_; }
    // Only the native map leaves the driver's requests as they are, so only
    // it can carry the sum framing.
    bool isNative() const { return native_; }
    // The device takes function 22 (mask write register): one bit of a
    // register is then written without reading the register first.
    bool maskWrite() const { return maskWrite_; }
    void setMaskWrite(bool on) { maskWrite_ = on; }
    const QList<MapWindow> &windows(qint32 area) const;

    // Adds a window; returns why it cannot be added (empty when it was).
    QString addWindow(qint32 area, const MapWindow &window);

    // Where units bits or words of area from index go for the direction
    // (orvex::ReadDirection or WriteDirection); nullopt with the reason when
    // the map cannot carry the request: no such area or window, a range that
    // crosses a window boundary, a read-only table, more than the function's
    // quantity limit, or Modbus addresses past 65535.
    std::optional<MapTarget> locate(qint32 area, qint64 index, qint64 units, qint32 direction,
                                    QString *error) const;

    // The largest maximum block length (ComInfo::maxBlockLength: registers,
    // or bytes of eight bits in bit reads) with which no request the driver
    // builds passes a function's quantity limit under this map: 123 where
    // registers are written (function 16), 125 where they are only read, 250
    // bytes for bit reads (2000 bits). 0 when nothing bounds it (no window
    // is read and no register is written).
    qint32 largestBlockLength() const;

    // Whether a variable of units from index lies where the map reaches it
    // in the direction: all of locate's checks but the quantity limit, since
    // the driver cuts a long variable into requests of the block length.
    bool reaches(qint32 area, qint64 index, qint64 units, qint32 direction, QString *error) const;

    // The function one request of units goes out with under access: the
    // multiple form of a single write when it carries more than one unit.
    static ModbusFunction FunctionFor(const MapAccess &access, qint64 units);

private:
    std::optional<MapTarget> place(qint32 area, qint64 index, qint64 units, qint32 direction,
                                   bool limited, QString *error) const;

    QString name_;
    bool native_ = false;
    bool maskWrite_ = false;
    std::array<QList<MapWindow>, orvex::AreaCount> areas_;
};

#endif // ORVEX_HOST_TRANSPORT_MAP_DEVICE_MAP_H
