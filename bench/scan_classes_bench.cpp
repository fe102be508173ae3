// scan_classes_bench: scan classes on the simulated PLC's paced line, 8
// stations at 19 200 baud, run by the host tool's own loop (LoopRunner with
// the deadline schedule, as orvex-host runs them).
//
// BM_ClassesWithinCapacity: three classes (100 ms, 1 s, 10 s) at about 70 %
// of the line, a write every 250 ms. Each block's period is measured from
// one reading of it to the next, once the slowest class has had its first
// round (at the start every class is due at once); counters per class p50_<every> and
// p95_<every> (period / configured), the writes' latency p50, p99 and max
// from request to confirmed reply, and the bound they are held to: the
// longest exchange of the plan and one write exchange.
//
// BM_ClassesOverCapacity: the same plant at periods of half those (140 %):
// each class's median period over its configured one is the stretch it got
// (stretch_<every>), beside the stretch the run settled on at the
// turnarounds it measured; starved counts the classes never read twice.
//
// BM_WriteLatencyUnderLoad: 10 000 variables read as fast as the wire, a
// write every 100 ms, the writes' latency as above.
#include "linked_driver.h"
#include "paced_blocks.h"

#include "line/line.h"
#include "loop/line_settings.h"
#include "loop/loop_runner.h"
#include "modbus/result_codes.h"
#include "planning/planned_blocks.h"
#include "planning/planned_reads.h"
#include "planning/planner/wire_cost.h"
#include "planning/scheduled_reads.h"
#include "planning/station_limits.h"
#include "sim/paced_line.h"

#include <benchmark/benchmark.h>

#include <QtCore/QHash>

#include <algorithm>
#include <memory>

namespace {

using namespace orvexbench;
using namespace orvex::planner;

constexpr int Baud = 19200;
constexpr int Stations = 8;
constexpr int MaxBlock = 125;
constexpr int WriteWord = 900; // a register no class reads
constexpr double UsPerMs = 1000.0;

// One range of registers read by a class at every station it names.
struct ClassLayout {
    qint64 everyMs;
    int firstStation;
    int lastStation;
    int firstWord;
    int words;
};

// 100 ms on two stations, 1 s and 10 s on all eight: about 70 % of the line.
// Every block of the slower classes fits the time the fast class leaves
// between its rounds, as an exchange cannot be cut short.
const ClassLayout WithinCapacity[] = {
    {100, 1, 2, 0, 4},
    {1000, 1, 8, 200, 25},
    {10000, 1, 8, 400, 40},
    {10000, 1, 8, 600, 40},
};

QList<Variable> VariablesOf(const ClassLayout *layout, int classes, double periodScale)
{
    QList<Variable> vars;
    for (int c = 0; c < classes; ++c) {
        const ClassLayout &l = layout[c];
        for (int station = l.firstStation; station <= l.lastStation; ++station) {
            for (int w = 0; w < l.words; ++w) {
                Variable v;
                v.name = QStringLiteral("s%1_w%2").arg(station).arg(l.firstWord + w);
                v.area = orvex::WordArea;
                v.index = l.firstWord + w;
                v.addressText = QString::number(v.index * orvex::WordAddressTextStep);
                v.station = station;
                v.everyMs = qint64(double(l.everyMs) * periodScale);
                vars.append(v);
            }
        }
    }
    return vars;
}

// The variables written under load: one register per station, out of the reads.
QList<Variable> WithWriteTargets(QList<Variable> vars)
{
    for (int station = 1; station <= Stations; ++station) {
        Variable v;
        v.name = QStringLiteral("target%1").arg(station);
        v.area = orvex::WordArea;
        v.index = WriteWord;
        v.addressText = QString::number(WriteWord * orvex::WordAddressTextStep);
        v.station = station;
        v.polled = false;
        vars.append(v);
    }
    return vars;
}

CostModel PacedCost()
{
    CostModel cost;
    cost.baud = Baud;
    cost.parity = false;
    cost.stopBits = 1;
    cost.turnaroundEstimateUs = orvexsim::StationBehaviour::DefaultTurnaroundUs;
    return cost;
}

struct Measured {
    QHash<qint64, QList<double>> ratios; // by configured period: block period / configured
    QList<double> writeMs;
    ClassPlan plan;
    double longestExchangeMs = 0;
    orvex::Snapshot last; // the run's last snapshot: the load and stretch at measured times
    QString error;
};

// The driver, the paced line of 8 stations and the host loop over it.
struct ClassRig {
    ComInfo info;
    DriverApi api = LinkedDriver();
    std::unique_ptr<orvexsim::PacedLine> line;
    std::unique_ptr<Line> hostLine;
    SteadyClock clock;
    std::unique_ptr<ExchangeLoop> loop;
    RequestQueue queue;
    QString error;

    ClassRig()
    {
        std::vector<int> ids;
        for (int id = 1; id <= Stations; ++id)
            ids.push_back(id);
        line = std::make_unique<orvexsim::PacedLine>(ids, PacedTiming(Baud));
        if (!line->start(&error))
            return;
        hostLine = MakeDescriptorLine(line->hostFd());
        loop = std::make_unique<ExchangeLoop>(
            api, *hostLine, clock,
            ExchangeSettingsOf(orvex::LineSettings::serial(QString(), Baud)));
        info.maxBlockLength = MaxBlock;
        info.defaultStation = 1;
        info.retryLimit = 2;
        info.multiStation = 1;
        info.writeMode = orvex::WriteToPlc;
        api.SetComInfo(&info);
    }
    bool ok() const { return error.isEmpty(); }

    // Block periods are measured after warmUpRounds rounds of the slowest class.
    Measured run(const QList<Variable> &vars, double seconds, qint64 writeEveryMs,
                 int warmUpRounds = 1);
};

double LongestExchangeMs(const ClassPlan &plan, const CostModel &cost)
{
    double longest = 0;
    for (const ScanClass &c : plan.classes) {
        for (const Block &b : c.blocks)
            longest = qMax(longest,
                           TicksToUs(ExchangeTicks(cost, b.station, b.area, b.count), cost.baud) /
                               UsPerMs);
    }
    return longest;
}

// Each block's period, one reading to the next, over the period its class
// is configured with.
class BlockPeriods {
public:
    // Periods that begin before fromUs are left out: at the start every
    // class is due at once, and the slow ones wait their turn.
    BlockPeriods(const ClassPlan &plan, qint64 fromUs) : fromUs_(fromUs)
    {
        for (const ScanClass &c : plan.classes) {
            for (const Block &b : c.blocks)
                everyMs_.insert(RequestKey(b), c.everyMs);
        }
    }
    void record(const ExchangeRecord &r, Measured *m)
    {
        if (r.frame.direction != orvex::ReadDirection ||
            ClassifyResult(r.resultCode).kind == ResultClass::Retry)
            return;
        const quint64 key = RequestKey(r.frame);
        const auto every = everyMs_.constFind(key);
        if (every == everyMs_.constEnd())
            return;
        if (last_.contains(key) && last_.value(key) >= fromUs_)
            m->ratios[every.value()].append(double(r.doneUs - last_.value(key)) /
                                            (double(every.value()) * UsPerMs));
        last_.insert(key, r.doneUs);
    }

private:
    qint64 fromUs_;
    QHash<quint64, qint64> everyMs_;
    QHash<quint64, qint64> last_;
};

Measured ClassRig::run(const QList<Variable> &vars, double seconds, qint64 writeEveryMs,
                       int warmUpRounds)
{
    Measured m;
    const QList<PlannedVariable> planned = ToPlannedVariables(vars, true, 1);
    const PlanLimits limits = PlanLimitsFor(planned, MaxBlock, StationRules());
    const CostModel cost = PacedCost();
    QList<qint64> periods;
    for (const Variable &v : vars) {
        if (v.polled)
            periods.append(v.everyMs);
    }
    m.plan = PlanClasses(planned, periods, limits, cost);
    m.longestExchangeMs = LongestExchangeMs(m.plan, cost);
    LoopRunner runner(api, info, *loop, clock, vars, true, queue);
    std::unique_ptr<ScheduledReads> scheduled;
    std::unique_ptr<PlannedReads> free;
    qint64 slowestUs = 0;
    for (const ScanClass &c : m.plan.classes)
        slowestUs = qMax(slowestUs, qint64(c.stretchedMs * UsPerMs));
    BlockPeriods blockPeriods(m.plan, clock.nowUs() + warmUpRounds * slowestUs);
    if (m.plan.freeRunningOnly()) {
        free = std::make_unique<PlannedReads>(api, info, planned, limits, cost, nullptr);
        free->attach(runner);
        runner.setDeclaredBlocks(free->start());
    } else {
        scheduled = std::make_unique<ScheduledReads>(api, info, m.plan, planned, limits, cost,
                                                     clock.nowUs(), [](const QString &) {});
        runner.setSchedule(scheduled.get());
        runner.setExchangeObserver([&](const ExchangeRecord &r) { blockPeriods.record(r, &m); });
    }
    int written = 0;
    RunPacing pacing;
    pacing.snapshotIntervalUs = qint64(seconds * double(MicrosecondsPerSecond)); // the last alone
    pacing.tickIntervalUs = writeEveryMs * MicrosecondsPerMs;
    pacing.tick = [&] {
        HostRequest r;
        QString why;
        const QString name = QStringLiteral("target%1").arg(written % Stations + 1);
        if (!PrepareWrite(name, QString::number(written), vars, &r, &why)) {
            m.error = why;
            return;
        }
        ++written;
        r.id = queue.nextId();
        r.postedUs = clock.nowUs();
        queue.post(r);
    };
    RunOutput out;
    out.snapshot = [&](orvex::Snapshot &&s) { m.last = std::move(s); };
    out.request = [&](orvex::RequestOutcome &&o) {
        if (!o.ok())
            m.error = QStringLiteral("a write failed: %1").arg(o.text);
        else
            m.writeMs.append(double(o.latencyUs) / UsPerMs);
    };
    RunLimits limits_;
    limits_.durationS = seconds;
    const std::atomic<bool> stop{false};
    QString lineError;
    runner.run(stop, limits_, pacing, out, &lineError);
    if (!lineError.isEmpty())
        m.error = lineError;
    return m;
}

double Quantile(QList<double> values, double q)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qMin(int(values.size()) - 1, int(q * double(values.size())))];
}

std::string Label(qint64 everyMs)
{
    return everyMs % 1000 == 0 ? std::to_string(everyMs / 1000) + "s"
                               : std::to_string(everyMs) + "ms";
}

// The write exchange's own time: request of one register, reply of 8 bytes.
double WriteExchangeMs()
{
    const CostModel cost = PacedCost();
    // A write of one register answers like a read of one: the same bytes near enough.
    return TicksToUs(ExchangeTicks(cost, 1, orvex::WordArea, 1), cost.baud) / UsPerMs;
}

void SetWriteCounters(benchmark::State &state, const Measured &m)
{
    state.counters["write_p50_ms"] = Quantile(m.writeMs, 0.5);
    state.counters["write_p99_ms"] = Quantile(m.writeMs, 0.99);
    state.counters["write_max_ms"] = Quantile(m.writeMs, 1.0);
    state.counters["write_bound_ms"] = m.longestExchangeMs + WriteExchangeMs();
    state.counters["writes"] = double(m.writeMs.size());
}

bool Failed(benchmark::State &state, const ClassRig &rig, const Measured *m = nullptr)
{
    const QString error = !rig.ok() ? rig.error : m ? m->error : QString();
    if (error.isEmpty())
        return false;
    state.SkipWithError(error.toStdString().c_str());
    return true;
}

constexpr int LayoutClasses = int(sizeof WithinCapacity / sizeof WithinCapacity[0]);

// The one iteration of a benchmark: a run of seconds on a rig of its own;
// false (the benchmark marked errored) when the rig or the run failed.
bool RunOnce(benchmark::State &state, const QList<Variable> &vars, int seconds, qint64 writeEveryMs,
             int warmUpRounds, Measured *m)
{
    ClassRig rig;
    if (Failed(state, rig))
        return false;
    for (auto _ : state) {
        *m = rig.run(WithWriteTargets(vars), seconds, writeEveryMs, warmUpRounds);
        state.SetIterationTime(seconds);
    }
    return !Failed(state, rig, m);
}

void BM_ClassesWithinCapacity(benchmark::State &state)
{
    Measured m;
    if (!RunOnce(state, VariablesOf(WithinCapacity, LayoutClasses, 1.0), 42, 250, 1, &m))
        return;
    state.counters["utilisation"] = m.plan.utilisation;
    for (const ScanClass &c : m.plan.classes) {
        const QList<double> &r = m.ratios.value(c.everyMs);
        if (r.size() < 2) {
            state.SkipWithError(("class " + Label(c.everyMs) + " read fewer than twice").c_str());
            return;
        }
        state.counters["p50_" + Label(c.everyMs)] = Quantile(r, 0.5);
        state.counters["p95_" + Label(c.everyMs)] = Quantile(r, 0.95);
    }
    SetWriteCounters(state, m);
}
BENCHMARK(BM_ClassesWithinCapacity)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_ClassesOverCapacity(benchmark::State &state)
{
    Measured m;
    // Two rounds of the slowest class to settle: the periods are stretched
    // again once the turnarounds are measured.
    if (!RunOnce(state, VariablesOf(WithinCapacity, LayoutClasses, 0.5), 36, 1000, 2, &m))
        return;
    // The stretch the run settled on, at the turnarounds it measured.
    const double stretch = m.last.stretch;
    state.counters["utilisation"] = m.last.lineUtilisation;
    state.counters["stretch"] = stretch;
    double lowest = 0, highest = 0;
    int starved = 0;
    for (const ScanClass &c : m.plan.classes) {
        const QList<double> &r = m.ratios.value(c.everyMs);
        if (r.isEmpty()) {
            ++starved;
            continue;
        }
        const double got = Quantile(r, 0.5);
        state.counters["stretch_" + Label(c.everyMs)] = got;
        lowest = lowest == 0 ? got : qMin(lowest, got);
        highest = qMax(highest, got);
    }
    state.counters["starved"] = starved;
    // The worst of the classes against the stretch planned.
    state.counters["worst_vs_planned"] = qMax(highest / stretch, stretch / qMax(lowest, 1e-9));
}
BENCHMARK(BM_ClassesOverCapacity)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_WriteLatencyUnderLoad(benchmark::State &state)
{
    constexpr int PerStation = 1250; // 10 000 in all
    const ClassLayout plant[] = {{0, 1, Stations, 0, PerStation}};
    Measured m;
    if (!RunOnce(state, VariablesOf(plant, 1, 1.0), 10, 100, 1, &m))
        return;
    SetWriteCounters(state, m);
}
BENCHMARK(BM_WriteLatencyUnderLoad)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
