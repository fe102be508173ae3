/*
 * Monotonic time and sleep in whole microseconds, with rounding up to milliseconds.
 */
#include "line/clock.h"

#include <chrono>
#include <thread>

qint64 SteadyClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::sleepUs(qint64 us)
{
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

int CeilMilliseconds(qint64 us)
{
    // 1 us gives (1 + 999) / 1000 = 1, not a zero wait.
    return us <= 0 ? 0 : int((us + MicrosecondsPerMs - 1) / MicrosecondsPerMs);
}
