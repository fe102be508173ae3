// What the publishers are fed from a snapshot: each variable and station as
// the plain values of publish/published.h.
#ifndef ORVEX_HOST_APP_PUBLISHED_OF_H
#define ORVEX_HOST_APP_PUBLISHED_OF_H

#include "publish/published.h"

#include <orvex/line.h>

// The value as the --json line has it, the quality, and the wall-clock
// time of the last good read (invalid when never read).
PublishedValue PublishedValueOf(const orvex::Snapshot &snapshot,
                                const orvex::VariableSnapshot &variable);
PublishedStation PublishedStationOf(const orvex::StationHealth &station);

#endif // ORVEX_HOST_APP_PUBLISHED_OF_H
