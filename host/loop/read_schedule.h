// A schedule of the cyclic reads that the loop runner consults instead of
// counting circles of the driver's list: it declares to the driver what is
// to be read before each turn, judges after each exchange whether a scan
// ended, and adds what it knows to each snapshot. Called on the loop thread
// only.
#ifndef ORVEX_HOST_LOOP_READ_SCHEDULE_H
#define ORVEX_HOST_LOOP_READ_SCHEDULE_H

#include "loop/exchange_loop.h"

#include <orvex/line_types.h>

class ReadSchedule {
public:
    virtual ~ReadSchedule() = default;
    // Before the driver is asked for its next frame.
    virtual void beforeTurn(qint64 nowUs) = 0;
    // After every exchange; how many scans it ended.
    virtual int afterExchange(const ExchangeRecord &record, qint64 nowUs) = 0;
    virtual void describe(orvex::Snapshot *snapshot) const = 0;
};

#endif // ORVEX_HOST_LOOP_READ_SCHEDULE_H
