// The measured window of a client: wall time on the monotonic clock and the
// CPU time of the whole process (user + system, every thread) from getrusage,
// both taken at the window's two ends so start-up and warm-up stay outside.
#ifndef ORVEX_BENCH_MEASURE_WINDOW_H
#define ORVEX_BENCH_MEASURE_WINDOW_H

#include "line_job.h"

#include <chrono>
#include <sys/resource.h>

namespace orvexbench {

struct ProcessCpu {
    double user = 0;
    double system = 0;
};

inline ProcessCpu ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return ProcessCpu{seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

class MeasureWindow {
public:
    using Clock = std::chrono::steady_clock;

    explicit MeasureWindow(double seconds)
        : length_(
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)))
    {
    }

    void start()
    {
        cpuStart_ = ProcessCpuSeconds();
        wallStart_ = Clock::now();
    }

    bool running() const { return Clock::now() - wallStart_ < length_; }

    // Closes the window and stores its times in result.
    void finish(ClientResult &result) const
    {
        const Clock::time_point wallEnd = Clock::now();
        const ProcessCpu cpuEnd = ProcessCpuSeconds();
        result.userSeconds = cpuEnd.user - cpuStart_.user;
        result.cpuSeconds = result.userSeconds + cpuEnd.system - cpuStart_.system;
        result.wallSeconds = std::chrono::duration<double>(wallEnd - wallStart_).count();
    }

private:
    Clock::duration length_;
    Clock::time_point wallStart_{};
    ProcessCpu cpuStart_;
};

// The loop of a client whose exchange call blocks until the reply is in:
// warm up, then count good and failed exchanges until the window closes.
template <typename Exchange>
ClientResult MeasureBlockingExchanges(const ClientJob &job, Exchange &&exchange)
{
    ClientResult result;
    for (int i = 0; i < job.warmupExchanges; ++i)
        exchange();
    MeasureWindow window(job.seconds);
    window.start();
    while (window.running()) {
        if (exchange())
            ++result.exchanges;
        else
            ++result.failures;
    }
    window.finish(result);
    return result;
}

} // namespace orvexbench

#endif // ORVEX_BENCH_MEASURE_WINDOW_H
