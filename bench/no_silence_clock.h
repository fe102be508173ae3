// A clock for the host tool's exchange loop on a line without a wire: real
// time for the reply deadlines, but every sleep returns at once, so the loop
// keeps no silence between frames (a pty or an in-memory line needs none).
#ifndef ORVEX_BENCH_NO_SILENCE_CLOCK_H
#define ORVEX_BENCH_NO_SILENCE_CLOCK_H

#include "rtu_timing.h"

namespace orvexbench {

class NoSilenceClock final : public Clock {
public:
    qint64 nowUs() const override { return real_.nowUs(); }
    void sleepUs(qint64) override {}

private:
    SteadyClock real_;
};

} // namespace orvexbench

#endif // ORVEX_BENCH_NO_SILENCE_CLOCK_H
