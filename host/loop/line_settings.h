// From the kit's line settings to what the loop runs: the line itself and the
// RTU exchange settings, whose silence depends on the kind of line.
#ifndef ORVEX_HOST_LOOP_LINE_SETTINGS_H
#define ORVEX_HOST_LOOP_LINE_SETTINGS_H

#include "domain/map/map_json.h"
#include "line/line.h"
#include "loop/exchange_loop.h"
#include "transport/bits_in_use.h"

#include <orvex/line_types.h>

// The silence kept before each request, in microseconds: silenceUs if set
// (-1: 3.5 characters at the baud rate); else 3.5 characters on a serial
// port, and 0 on a descriptor (a pseudo-terminal) and over TCP, where no wire
// sets the pace (a serial device server keeps the silence on its serial side
// itself).
qint64 FrameSilenceOf(const orvex::LineSettings &settings);
ExchangeSettings ExchangeSettingsOf(const orvex::LineSettings &settings);
// Null with the reason in *error when the line cannot be opened.
// *remedy (when given): what the host can change when the line refuses its settings.
std::unique_ptr<Line> OpenLine(const orvex::LineSettings &settings, QString *error,
                               orvex::Remedy *remedy = nullptr);

// What carries the exchanges of a run: the transport the loop talks to, and
// what it stands on. A transport of another kind (Modbus over TCP, which is
// no byte line) or a layer that rewrites frames around the RTU one is chosen
// here; the loop does not change.
struct OpenedTransport {
    std::unique_ptr<Line> line; // null for a transport that owns its own connection
    std::unique_ptr<Transport> transport;
};
// The layers stacked over the line's transport: the device address map of
// each station (all native: no layer), and the driver's framing, which only
// the native map carries unchanged.
struct TransportLayers {
    StationMaps maps;
    qint32 framing = orvex::CrcFraming;
    BitsInUse bits; // the bits the variables read, for devices with holes
};
// Opens the line and the transport over it; false with the reason.
bool OpenTransport(const orvex::LineSettings &settings, Clock &clock, OpenedTransport *opened,
                   QString *error, const TransportLayers &layers = TransportLayers(),
                   orvex::Remedy *remedy = nullptr);

#endif // ORVEX_HOST_LOOP_LINE_SETTINGS_H
