/*
 * Plans a plant's variables into read blocks, prices the plan, then polls those blocks through the
 * driver over a simulated line and times the scans. One framing, set by the baud rate, goes into
 * the cost model and the simulated line, so the computed and measured seconds describe the same
 * wire. The order of calls matters: the line starts before its host descriptor is taken, and the
 * driver has its settings before blocks are declared.
 */
#include "paced_plan.h"

#include "linked_driver.h"
#include "planner_scan.h"

#include "host/line/line.h"
#include "host/loop/exchange_loop.h"
#include "host/planning/planned_blocks.h"
#include "host/planning/planner/wire_cost.h"
#include "host/planning/planner/wire_planner.h"
#include "host/units/time_units.h"
#include "sim/line_timing.h"
#include "sim/paced_line.h"
#include "sim/station_behaviour.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

namespace orvexbench {

namespace {

namespace planner = orvex::planner;

constexpr int MaxBlockLength = 125;
constexpr qint64 ResponseTimeoutUs = 1000000;
constexpr double UsPerSecond = double(MicrosecondsPerSecond);
// The paced line as the paced-line rows run it (paced_blocks.h): 8N1 and the
// stations' default turnaround.
constexpr qint64 PacedTurnaroundUs = orvexsim::StationBehaviour::DefaultTurnaroundUs;

orvexsim::LineTiming PacedTiming(int baud)
{
    return orvexsim::LineTiming{baud, orvexsim::Parity::None, 1};
}

std::vector<int> StationsOf(const Plant &plant)
{
    // The set drops duplicates and sorts, so variables on stations 3, 1, 3 give {1, 3}, each
    // station simulated once.
    std::set<int> stations;
    for (const PlantVariable &v : plant.variables)
        stations.insert(v.station);
    return std::vector<int>(stations.begin(), stations.end());
}

planner::CostModel PacedCost(int baud)
{
    planner::CostModel cost;
    cost.baud = baud;
    // Parity and stop bits are read back from PacedTiming, so a change of framing there reaches
    // the price as well.
    cost.parity = PacedTiming(baud).parity != orvexsim::Parity::None;
    cost.stopBits = PacedTiming(baud).stopBits;
    cost.turnaroundEstimateUs = PacedTurnaroundUs;
    return cost;
}

} // namespace

PacedPlanRun RunPlanOnPacedLine(const Plant &plant, int baud, int scans)
{
    PacedPlanRun run;
    const QList<planner::PlannedVariable> variables = FromPlant(plant);
    const planner::CostModel cost = PacedCost(baud);
    const planner::Plan plan =
        planner::PlanWireTime(variables, PlannerLimits(MaxBlockLength), cost);
    run.requests = int(plan.blocks.size());
    run.computedSeconds = planner::PriceBlocks(plan.blocks, cost).wireTimeUs / UsPerSecond;

    orvexsim::PacedLine paced(StationsOf(plant), PacedTiming(baud));
    QString why;
    if (!paced.start(&why)) {
        // The run returned here still carries its request count and computed time; the measured
        // times stay 0.
        run.error = why.toStdString();
        return run;
    }
    static ComInfo info; // the driver keeps the address
    // The static outlives the call, so values left by an earlier run are cleared first.
    info = ComInfo();
    info.maxBlockLength = MaxBlockLength;
    info.defaultStation = plant.variables.empty() ? 1 : plant.variables.front().station;
    info.multiStation = plant.multiStation ? 1 : 0;
    info.retryLimit = 0;
    const DriverApi api = LinkedDriver();
    api.SetComInfo(&info);
    DeclareBlocks(api, info, plan.blocks, variables);

    const std::unique_ptr<Line> line = MakeDescriptorLine(paced.hostFd());
    SteadyClock clock;
    ExchangeSettings settings;
    settings.timing.responseTimeoutUs = ResponseTimeoutUs;
    settings.baud = baud;
    settings.silenceUs = SilenceFromBaud; // as orvex-host keeps it on a serial port
    ExchangeLoop loop(api, *line, clock, settings);
    std::vector<double> times;
    // The bound is inclusive: scans = 3 runs four passes and keeps the times of the last three. An
    // error ends the loop.
    for (int s = 0; s <= scans && run.error.empty(); ++s) { // the first scan warms the line up
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < run.requests; ++b) {
            ExchangeRecord record;
            if (!loop.step(&record) || record.kind != ReplyKind::Good) {
                run.error = "block " + std::to_string(b) + " was not read: " +
                            ReplyKindText(record.kind, record.exceptionCode).toStdString();
                break;
            }
        }
        if (s > 0)
            times.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    paced.stop();
    api.ReCreatReadVarList({});
    if (!times.empty()) {
        // Sorting puts the fastest scan first. Five times give the median at index 2; four also
        // give index 2, the upper of the middle pair.
        std::sort(times.begin(), times.end());
        run.scanSeconds = times.front();
        run.medianSeconds = times[times.size() / 2];
    }
    return run;
}

} // namespace orvexbench
