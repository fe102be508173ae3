// An absolute deadline on the monotonic clock that a poll() loop can wait
// for: a timerfd armed with TFD_TIMER_ABSTIME. Deadlines are points on the
// clock, never "so long from now", so a thread that wakes late does not push
// every later deadline back by its lateness.
#ifndef ORVEX_SIM_DEADLINE_TIMER_H
#define ORVEX_SIM_DEADLINE_TIMER_H

#include <cstdint>

namespace orvexsim {

// Nanoseconds on CLOCK_MONOTONIC.
std::int64_t MonotonicNowNs();

class DeadlineTimer {
public:
    DeadlineTimer();
    ~DeadlineTimer();
    DeadlineTimer(const DeadlineTimer &) = delete;
    DeadlineTimer &operator=(const DeadlineTimer &) = delete;

    bool valid() const { return fd_ >= 0; }
    // Readable (POLLIN) from the deadline on, until the next arm or disarm.
    int fd() const { return fd_; }
    // A deadline already past makes the fd readable at once.
    void arm(std::int64_t deadlineNs);
    void disarm();

private:
    int fd_;
};

} // namespace orvexsim

#endif // ORVEX_SIM_DEADLINE_TIMER_H
