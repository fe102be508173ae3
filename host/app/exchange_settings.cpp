/*
 * Turns the parsed command line into the line and driver settings of the orvex library. Both
 * functions fill a fresh structure from Options and keep nothing between calls. The host's enums
 * are mapped case by case, so their numeric values need not match the library's.
 */
#include "app/exchange_settings.h"

#include "app/line_wiring.h"

namespace {
constexpr qint64 SilenceByKind = -2;
} // namespace

orvex::LineSettings LineSettingsFor(const Options &o)
{
    orvex::LineSettings s;
    switch (o.line) {
    case LineKind::Serial:
        s.kind = orvex::LineSettings::Kind::Serial;
        break;
    case LineKind::Tcp:
        s.kind = orvex::LineSettings::Kind::Tcp;
        break;
    case LineKind::ModbusTcp:
        s.kind = orvex::LineSettings::Kind::ModbusTcp;
        break;
    case LineKind::Embedded:
        s.kind = orvex::LineSettings::Kind::Descriptor;
        break;
    }
    s.device = o.serial.device;
    s.baud = o.serial.baud;
    s.parity = o.serial.parity;
    s.stopBits = o.serial.stopBits;
    s.host = o.tcpHost;
    s.port = o.tcpPort;
    s.timeoutMs = o.timeoutMs;
    s.gapMs = o.gapMs;
    s.turnaroundMs = o.turnaroundMs;
    s.echo = o.echo;
    s.lateGuardMs = o.health.lateGuardMs;
    // The test is for presence, not value: a given silence of 0 is passed on as 0, and only an
    // absent one becomes SilenceByKind.
    s.silenceUs = o.silenceUs ? *o.silenceUs : SilenceByKind;
    // Runs last, on settings already filled, so that the assignments above cannot overwrite what
    // the tuning sets.
    ApplySerialTuning(o.tuning, &s);
    return s;
}

orvex::DriverSettings DriverSettingsFor(const Options &o)
{
    orvex::DriverSettings d;
    d.library = o.library;
    d.station = o.station;
    d.maxBlock = o.maxBlock;
    d.retries = o.retries;
    d.sumFraming = o.sumFraming;
    switch (o.multiStation) {
    case MultiStation::Auto:
        d.multiStation = orvex::DriverSettings::MultiStation::Auto;
        break;
    case MultiStation::On:
        d.multiStation = orvex::DriverSettings::MultiStation::On;
        break;
    case MultiStation::Off:
        d.multiStation = orvex::DriverSettings::MultiStation::Off;
        break;
    }
    d.writeMode = o.writeMode;
    d.map = o.map;
    return d;
}
