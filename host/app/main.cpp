// orvex-host: drives the Orvex Modbus RTU master driver on a serial line,
// over TCP, or against the embedded simulated PLC. See --help.
#include "app/options.h"
#include "app/run.h"
#include "app/service_notify.h"
#include "demo/embedded_plc.h"
#include "views/view_text.h"

#include <QtCore/QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

void OnStopSignal(int)
{
    RequestStop();
}

void OnReloadSignal(int)
{
    RequestReload();
}

// Without SA_RESTART, so that a wait on the line returns at once and the run
// ends cleanly (the terminal restored).
void InstallStopHandler()
{
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reload asked while the tool still loads waits for the run: SIGHUP
    // must not end the process meanwhile, as it would by default.
    struct sigaction reload {};
    reload.sa_handler = &OnReloadSignal;
    sigemptyset(&reload.sa_mask);
    reload.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &reload, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-host"));
    SetJournalPriorities(StderrIsJournal());
    Options options;
    QString error;
    if (!ParseOptions(QCoreApplication::arguments(), &options, &error)) {
        if (error.isEmpty())
            return ExitOk; // --help
        SayAt(LogPriority::Error, QStringLiteral("orvex-host: %1").arg(error));
        return ExitSetupFailed;
    }
    InstallStopHandler();
    return RunHost(options, QCoreApplication::applicationDirPath(), &OpenEmbeddedPlc);
}
