/*
 * Builds a plant snapshot in memory, derives a second one with some values changed, and times a
 * publisher being handed the two in turn. The warm-up sends plant, moved, plant; the timed loop
 * then starts with the moved one, so each scan is compared with the other snapshot. A negative
 * time from a scan means failure and skips the benchmark state.
 */
#include "publish_plant.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <ctime>

namespace orvexbench {

namespace {

constexpr int Spread = 1000; // distinct values of the plant's words
constexpr int WordBytes = 2;
constexpr int Percent = 100;

// A word as the driver leaves it: its bytes and every decoded form of them.
void SetWord(orvex::VariableSnapshot &v, int word)
{
    // Low byte first: 1234 (0x04D2) is stored as D2 04. The bytes, number, text and integer must
    // all be set from the same word, or the snapshot would contradict itself.
    v.bytes = QByteArray(WordBytes, '\0');
    v.bytes[0] = char(word & 0xff);
    v.bytes[1] = char(word >> 8);
    v.values = {double(word)};
    v.texts = QStringList{QString::number(word)};
    v.integers = {qint64(word)};
    v.valueText = v.texts.front();
}

} // namespace

orvex::Snapshot PublishPlant(qint64 wallMs)
{
    orvex::Snapshot s;
    s.wallClockMs = wallMs;
    s.variables.reserve(PlantVariables);
    for (int i = 0; i < PlantVariables; ++i) {
        orvex::VariableSnapshot v;
        v.name = QStringLiteral("v%1").arg(i);
        v.station = 1 + i % PlantStations;
        v.area = orvex::WordArea;
        // Stations take turns, so v35 is at station 4 (1 + 35 % 16) and address 4 (35 / 16 = 2
        // words, 2 bytes each).
        v.address = QString::number(i / PlantStations * WordBytes);
        v.type = QStringLiteral("uint16");
        v.everRead = true;
        v.quality = orvex::Quality::Good;
        v.status = QStringLiteral("ok");
        v.lastGoodWallMs = wallMs;
        SetWord(v, i % Spread);
        s.variables.append(v);
    }
    return s;
}

orvex::Snapshot MovedPlant(const orvex::Snapshot &plant, int every)
{
    orvex::Snapshot s = plant;
    // The test on every also keeps a step of 0 from looping forever. Moved words lie in 1000..1999
    // and the plant's in 0..999, so a touched variable is sure to differ.
    for (int i = 0; every > 0 && i < int(s.variables.size()); i += every)
        SetWord(s.variables[i], i % Spread + Spread);
    return s;
}

double ProcessCpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ScanCpu(const std::function<void()> &hand, const std::function<bool()> &drained,
               int timeoutMs)
{
    const double t0 = ProcessCpuNow();
    hand();
    double cpu = ProcessCpuNow() - t0;
    const QDeadlineTimer deadline(timeoutMs);
    while (!drained()) {
        if (deadline.hasExpired())
            return -1;
        // Waits for the next event (a delivery, a timer) without spinning.
        const double t1 = ProcessCpuNow();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Adds only the event handling; CPU time spent while drained() runs stays out of the sum.
        cpu += ProcessCpuNow() - t1;
    }
    return cpu;
}

bool WarmUp(benchmark::State &state, const orvex::Snapshot &plant, const TimedScan &scan,
            orvex::Snapshot *moved)
{
    // Turned into a step: 1 gives every 100th variable, 100 gives every one, and 0 stays 0, which
    // moves none.
    const int percent = int(state.range(0));
    *moved = MovedPlant(plant, percent > 0 ? Percent / percent : 0);
    if (scan(plant) < 0 || scan(*moved) < 0 || scan(plant) < 0) {
        state.SkipWithError("the broker did not take the first messages");
        return false;
    }
    return true;
}

bool TimeAlternatingScans(benchmark::State &state, const orvex::Snapshot &plant,
                          const orvex::Snapshot &moved, const TimedScan &scan)
{
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const double cpu = scan(flip ? moved : plant);
        if (cpu < 0) {
            state.SkipWithError("the broker did not take a scan's messages in time");
            return false;
        }
        // In seconds, and used as the iteration's time because AtChangedShares() sets
        // UseManualTime().
        state.SetIterationTime(cpu);
    }
    return true;
}

void AtChangedShares(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgName("changed_percent")
        ->Arg(0)
        ->Arg(1)
        ->Arg(Percent)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace orvexbench
