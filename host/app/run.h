// One run of the host: load the driver, hand it the settings, declare the
// variables, then drive the communication loop until the run ends.
#ifndef ORVEX_HOST_RUN_H
#define ORVEX_HOST_RUN_H

#include "line/line.h"
#include "app/options.h"

#include <atomic>
#include <functional>
#include <memory>

// Exit statuses.
constexpr int ExitOk = 0;
constexpr int ExitRunFailed = 1; // a write or read failed, or the line broke
constexpr int ExitSetupFailed = 2; // bad options, files, library or device

// An open line and what comes with it: the embedded PLC's live values are
// advanced by tick(), and owner keeps the simulated PLC alive.
struct OpenLine {
    std::unique_ptr<Line> line;
    std::function<void()> tick;
    std::shared_ptr<void> owner;
};
using EmbeddedOpener = std::function<bool(const Options &, OpenLine *, QString *error)>;

// Set from the signal handler: end the run cleanly.
extern std::atomic<bool> g_stopRequested;

// The demo variables file beside the executable or in share/orvex.
QString FindDemoVariables(const QString &executableDir);

int RunHost(const Options &options, const QString &executableDir, const EmbeddedOpener &openEmbedded);

#endif // ORVEX_HOST_RUN_H
