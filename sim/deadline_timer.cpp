// timerfd on CLOCK_MONOTONIC with absolute expiry.
#include "sim/deadline_timer.h"

#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace orvexsim {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;

timespec ToTimespec(std::int64_t ns)
{
    return timespec{time_t(ns / NsPerSecond), long(ns % NsPerSecond)};
}

} // namespace

std::int64_t MonotonicNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

DeadlineTimer::DeadlineTimer() : fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
}

DeadlineTimer::~DeadlineTimer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void DeadlineTimer::arm(std::int64_t deadlineNs)
{
    // An all-zero it_value would disarm the timer instead: 1 ns is long past.
    itimerspec expiry{};
    expiry.it_value = ToTimespec(deadlineNs > 0 ? deadlineNs : 1);
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &expiry, nullptr);
}

void DeadlineTimer::disarm()
{
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
}

} // namespace orvexsim
