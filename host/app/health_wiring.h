// Station health and line recovery in a run of orvex-host: the policy and
// the reopening handed to the line kit, the line's notices on standard
// error, and which variables were never read (for the exit status).
#ifndef ORVEX_HOST_APP_HEALTH_WIRING_H
#define ORVEX_HOST_APP_HEALTH_WIRING_H

#include "app/options.h"

#include <orvex/line.h>

#include <QtCore/QSet>

void WireHealth(orvex::LineHost &host, const Options &options);

// Keeps the names of the variables no good read has covered yet.
class ReadCoverage {
public:
    void onSnapshot(const orvex::Snapshot &snapshot);
    // In the order declared; empty before the first snapshot as well.
    QStringList neverRead() const { return neverRead_; }

private:
    QStringList neverRead_;
};

#endif // ORVEX_HOST_APP_HEALTH_WIRING_H
