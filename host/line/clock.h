// Time as the lines, transports and the loop see it: a monotonic clock in whole
// microseconds that can also sleep. Tests run everything on a fake one, so no
// code below the application reads the system clock directly.
#ifndef ORVEX_HOST_LINE_CLOCK_H
#define ORVEX_HOST_LINE_CLOCK_H

#include "units/time_units.h"

#include <QtCore/QtGlobal>

class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowUs() const = 0;
    virtual void sleepUs(qint64 us) = 0;
};

// The monotonic clock of the machine.
class SteadyClock final : public Clock {
public:
    qint64 nowUs() const override;
    void sleepUs(qint64 us) override;
};

int CeilMilliseconds(qint64 us);

#endif // ORVEX_HOST_LINE_CLOCK_H
