// The simulated PLC inside the process: stations 1 and 2 on a paced line
// (a private pseudo-terminal pair that keeps the time of a 19 200-baud wire),
// with live values, so that a first run shows the driver at work with no hardware.
#ifndef ORVEX_HOST_DEMO_EMBEDDED_PLC_H
#define ORVEX_HOST_DEMO_EMBEDDED_PLC_H

#include <orvex/line.h>

#include <QtCore/QString>

#include <memory>

// The silence setting that keeps 3.5 characters at the line's baud rate.
constexpr qint64 SilenceOfTheBaud = -1;

// Sets *line to the simulated PLC's line (descriptor, baud, silence, tick)
// and *owner to what keeps it running; false with the reason.
bool OpenEmbeddedPlc(orvex::LineSettings *line, std::shared_ptr<void> *owner, QString *error);

#endif // ORVEX_HOST_DEMO_EMBEDDED_PLC_H
