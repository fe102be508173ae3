// One run of orvex-host: the line kit loaded with the driver and the
// variables, the views chosen once, then the Qt event loop until the run ends.
#ifndef ORVEX_HOST_APP_RUN_H
#define ORVEX_HOST_APP_RUN_H

#include "app/options.h"

#include <orvex/line.h>

#include <atomic>
#include <functional>
#include <memory>

// Exit statuses.
constexpr int ExitOk = 0;
// A stop by SIGTERM or SIGINT once the line runs ends with ExitOk (a service
// stopped is not a failed one), except in runs bounded by --scans or
// --duration, which are judged by what they read.
constexpr int ExitRunFailed = 1;   // a variable never read, a write or read failed, the line never
                                   // opened or broke, or a stop while loading
constexpr int ExitSetupFailed = 2; // bad options, files or library

// Opens the embedded simulated PLC over the command line's line settings:
// the descriptor of its line and the tick of its live values go in, and the
// owner that keeps it alive comes out. The tool is given one (main passes the
// demo's), so the tool's code knows no simulator.
using EmbeddedOpener =
    std::function<bool(orvex::LineSettings *, std::shared_ptr<void> *owner, QString *error)>;

// Set from the signal handler: end the run cleanly.
extern std::atomic<bool> g_stopRequested;
// For the signal handler: notes the stop and passes it to the line kit, which
// then ends a variables load as well as a running loop (one atomic store each).
void RequestStop();

// Set from the SIGHUP handler: read the line file again (see line_reload.h).
extern std::atomic<bool> g_reloadRequested;
void RequestReload();

// The demo variables file beside the executable or in share/orvex.
QString FindDemoVariables(const QString &executableDir);

int RunHost(const Options &options, const QString &executableDir,
            const EmbeddedOpener &openEmbedded);

#endif // ORVEX_HOST_APP_RUN_H
