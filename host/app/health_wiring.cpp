/*
 * Hands the health options to a LineHost, passes its line status on to SayAt, and lists the
 * variables a snapshot shows as unread.
 */
#include "app/health_wiring.h"

#include "views/view_text.h"

void WireHealth(orvex::LineHost &host, const Options &o)
{
    host.setStationPolicy(o.health.policy);
    host.setReopenLine(!o.health.exitOnLineError);
    QObject::connect(&host, &orvex::LineHost::lineStatus, &host,
                     [](bool open, const QString &message) {
                         SayAt(open ? LogPriority::Notice : LogPriority::Warning, message);
                     });
}

void ReadCoverage::onSnapshot(const orvex::Snapshot &snapshot)
{
    // Rebuilt for each snapshot, so a name drops out once its everRead is set.
    neverRead_.clear();
    for (const orvex::VariableSnapshot &v : snapshot.variables) {
        if (!v.everRead && !v.writeOnly)
            neverRead_.append(v.name);
    }
}
