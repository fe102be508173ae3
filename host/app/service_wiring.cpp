#include "app/service_wiring.h"

namespace {

// The status line changes at most this often: the manager need not hear of
// every scan.
constexpr qint64 StatusEveryUs = 5 * 1000 * 1000;

} // namespace

QString ServiceStatusText(const orvex::Snapshot &s)
{
    int online = 0;
    for (const orvex::StationHealth &h : s.stations)
        online += h.state == orvex::StationState::Online ? 1 : 0;
    return QStringLiteral("%1 scans, %2 scans/s, %3 of %4 stations online, %5 variables")
        .arg(s.scans)
        .arg(s.scansPerSecond, 0, 'f', 1)
        .arg(online)
        .arg(s.stations.size())
        .arg(s.variables.size());
}

void ServiceState::wire(orvex::LineHost &host)
{
    ServiceNotifier *n = &notifier_;
    if (n->watchdogUs() > 0)
        host.setLoopHeartbeat([n] { n->feedWatchdog(); });
    host.onSnapshot([this](const orvex::Snapshot &s) { onSnapshot(s); });
    QObject::connect(&host, &orvex::LineHost::lineStatus, &host,
                     [this](bool open, const QString &message) { onLineStatus(open, message); });
}

void ServiceState::onSnapshot(const orvex::Snapshot &s)
{
    if (s.scans < 1 || lineDown_ || s.trigger == orvex::Snapshot::Trigger::Final)
        return;
    const qint64 now = MonotonicUs();
    if (ready_ && now - lastStatusUs_ < StatusEveryUs)
        return;
    lastStatusUs_ = now;
    if (!ready_) {
        ready_ = true;
        notifier_.ready(ServiceStatusText(s));
        return;
    }
    notifier_.status(ServiceStatusText(s));
}

// A line being retried is a service doing its job: it is ready, and says why
// nothing is read.
void ServiceState::onLineStatus(bool open, const QString &message)
{
    lineDown_ = !open;
    if (!ready_) {
        ready_ = true;
        notifier_.ready(message);
        return;
    }
    notifier_.status(message);
}
