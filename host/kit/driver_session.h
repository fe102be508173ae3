// The driver as the line kit holds it: liborvex.so loaded once, the ComInfo
// handed to it (the driver keeps a pointer to it, so it lives as long as
// the library), the settings it was given and the device map they name.
#ifndef ORVEX_KIT_DRIVER_SESSION_H
#define ORVEX_KIT_DRIVER_SESSION_H

#include "domain/map/map_json.h"
#include "loop/driver_api.h"
#include "loop/withdrawn_writes.h"

#include <orvex/line_types.h>

namespace orvex {
namespace kit {

class DriverSession {
public:
    // Once per session; false with the reason (and what the host can
    // change, in *remedy) when the library or the map cannot be had.
    bool load(const DriverSettings &settings, QString *error, Remedy *remedy);
    // False with the reason before load().
    bool ready(QString *error) const;
    bool loaded() const { return loaded_; }

    const DriverApi &api() const { return library_.api(); }
    ComInfo &info() { return info_; }
    const ComInfo &info() const { return info_; }
    const DriverSettings &settings() const { return settings_; }
    // The settings' map for every station, where each variables file starts.
    const StationMaps &settingsMaps() const { return settingsMaps_; }
    // Writes given up while in the driver's queue when a line failed: the
    // driver keeps them for as long as it lives, through every run.
    WithdrawnWrites &withdrawn() { return withdrawn_; }

private:
    ComInfo info_; // outlives every use by the driver: declared before the library
    DriverLibrary library_;
    bool loaded_ = false;
    DriverSettings settings_;
    StationMaps settingsMaps_;
    WithdrawnWrites withdrawn_;
};

} // namespace kit
} // namespace orvex

#endif // ORVEX_KIT_DRIVER_SESSION_H
