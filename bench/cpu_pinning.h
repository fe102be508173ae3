// Pins the line server and the clients to two CPUs of their own. A pty
// exchange is a chain of wake-ups between the two; left to float, each
// migration costs a cold cache and a varying wake-up latency, which shows as
// round-to-round spread of ±20 %. Every client gets the same two CPUs, so the
// comparison stays even.
#ifndef ORVEX_BENCH_CPU_PINNING_H
#define ORVEX_BENCH_CPU_PINNING_H

#include <sched.h>

#include <vector>

namespace orvexbench {

// The CPUs this process may run on, in order.
inline std::vector<int> AllowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// Pins the calling thread (and what it starts later) to cpu.
inline bool PinCallingThread(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace orvexbench

#endif // ORVEX_BENCH_CPU_PINNING_H
