// A run of orvex-host as its service manager sees it: ready once the line is
// open and the first scan has ended (or the line is being retried), a status
// line that follows the scans and the line, the watchdog fed by the loop
// thread at every turn, and the stop and reloads announced.
#ifndef ORVEX_HOST_APP_SERVICE_WIRING_H
#define ORVEX_HOST_APP_SERVICE_WIRING_H

#include "app/service_notify.h"

#include <orvex/line.h>

class ServiceState {
public:
    explicit ServiceState(ServiceNotifier &notifier) : notifier_(notifier) {}
    // Before host.start(): the heartbeat and the signals it follows.
    void wire(orvex::LineHost &host);
    void onSnapshot(const orvex::Snapshot &snapshot);
    void onLineStatus(bool open, const QString &message);
    ServiceNotifier &notifier() { return notifier_; }

private:
    ServiceNotifier &notifier_;
    bool ready_ = false;
    bool lineDown_ = false;
    qint64 lastStatusUs_ = 0;
};

// What the status line says of a snapshot: scans, rate, stations online.
QString ServiceStatusText(const orvex::Snapshot &snapshot);

#endif // ORVEX_HOST_APP_SERVICE_WIRING_H
