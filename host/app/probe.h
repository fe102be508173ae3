// The commissioning probe: --probe REF[xN] reads a range of registers once
// and shows every decoding of every offset, the likely type and byte order
// of each, and whether the device counts its registers from 0 or 1; --json
// prints the same as one object, --emit FILE writes a variables file of the
// chosen decodings. Nothing is written to the device unless --probe-write
// REF names a register: that one is written with function 6 and with
// function 16, read back each time and restored. docs/probe.md tells more.
#ifndef ORVEX_HOST_APP_PROBE_H
#define ORVEX_HOST_APP_PROBE_H

#include "app/options.h"

#include <orvex/line.h>

#include <functional>

// Registers the probe reads when the range gives no count.
constexpr int DefaultProbeRegisters = 8;

// Declares the probe's variables on the loaded host, opens the line with
// openLine, runs until every read has settled (and the test writes are done)
// and prints. The exit status: 0 read, 1 the range was not read, 2 bad options.
int RunProbe(const Options &options, orvex::LineHost &host,
             const std::function<bool(QString *error)> &openLine);

#endif // ORVEX_HOST_APP_PROBE_H
