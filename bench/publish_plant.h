// The plant the publishers' benchmarks feed: a snapshot of 100 000 words
// over 16 stations, every one read well at the same time, as the kit leaves
// it after a scan, and the same plant with a share of its values moved; and
// the scans they time. The figures are the CPU time of the whole process,
// the network thread's too; the waits for the broker are not counted.
#ifndef ORVEX_BENCH_PUBLISH_PLANT_H
#define ORVEX_BENCH_PUBLISH_PLANT_H

#include <orvex/line.h>

#include <QtCore/QString>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace orvexbench {

constexpr int PlantVariables = 100000;
constexpr int PlantStations = 16;

// Words over the stations, named v<i>, at station 1 + i % 16.
orvex::Snapshot PublishPlant(qint64 wallMs);
// The plant with every `every`-th variable holding another value (none for
// 0). The rest of each variable is the very text of the plant's, as the
// kit's consecutive snapshots share their names, types and units.
orvex::Snapshot MovedPlant(const orvex::Snapshot &plant, int every);

// User plus system CPU time of this process, every thread, in seconds.
double ProcessCpuNow();

// The CPU time of hand() (a snapshot given to a sink) and of the events
// until drained() holds; -1 when that takes longer than timeoutMs.
double ScanCpu(const std::function<void()> &hand, const std::function<bool()> &drained,
               int timeoutMs);

// The scans of a benchmark, each timed by scan() (-1: failed): the plant
// and the plant with the share of range(0) (a percentage) moved, in turn,
// each scan against the one before. WarmUp() makes *moved and runs three
// outside the figures, which give every value its first message;
// TimeAlternatingScans() the timed ones. false once the state is skipped
// with the error.
using TimedScan = std::function<double(const orvex::Snapshot &)>;
bool WarmUp(benchmark::State &state, const orvex::Snapshot &plant, const TimedScan &scan,
            orvex::Snapshot *moved);
bool TimeAlternatingScans(benchmark::State &state, const orvex::Snapshot &plant,
                          const orvex::Snapshot &moved, const TimedScan &scan);

// A benchmark of TimeAlternatingScans(): with none, 1 % and all of the
// values changed, in CPU time (ms) as the scans give it.
void AtChangedShares(benchmark::internal::Benchmark *benchmark);

// One publisher for all of a program's benchmarks, started (start(QString
// *error)) by the first that asks; null, the state skipped, when it would
// not start.
template <typename T> T *StartedOnce(benchmark::State &state)
{
    static std::unique_ptr<T> started;
    static QString failure;
    if (!started && failure.isEmpty()) {
        auto t = std::make_unique<T>();
        if (t->start(&failure))
            started = std::move(t);
    }
    if (!started)
        state.SkipWithError(qPrintable(QStringLiteral("setup: ") + failure));
    return started.get();
}

} // namespace orvexbench

#endif // ORVEX_BENCH_PUBLISH_PLANT_H
