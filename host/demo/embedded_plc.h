// The simulated PLC inside the process: stations 1 and 2 on a private
// pseudo-terminal pair, with live values, so that a first run shows the
// driver at work with no hardware.
#ifndef ORVEX_HOST_DEMO_EMBEDDED_PLC_H
#define ORVEX_HOST_DEMO_EMBEDDED_PLC_H

#include "app/run.h"

bool OpenEmbeddedPlc(const Options &options, orvex::LineSettings *line, std::shared_ptr<void> *owner, QString *error);

#endif // ORVEX_HOST_DEMO_EMBEDDED_PLC_H
