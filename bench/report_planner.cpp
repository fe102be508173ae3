/*
 * Judges the wire planner in three ways and adds a row for each. Every plant is planned at each
 * baud and its scan time set against the least wire time already held in the PlantScan; the
 * planning time comes from a finished benchmark figure; and each plant's plan is run on the paced
 * line. The first and last of these do their work while the report is being built, so calling
 * AddPlannerRows takes real line time. The paced runs come last, after their heading is in the raw
 * figures.
 */
#include "report_planner.h"

#include "paced_plan.h"
#include "planner_scan.h"

#include "host/planning/planner/wire_planner.h"

#include <cmath>

namespace orvexbench {

namespace {

// Both sides are exact optima of the same wire time; they may differ only in
// the last digits of a double sum.
constexpr double ExactTolerance = 1e-9;
// Divides the measured time, so the row shows a share of the limit: 25 ms gives 0.50 x. The label
// and the last column spell out the 50 ms themselves and must follow a change here.
constexpr double PlanningTargetSeconds = 0.050;
constexpr double PacedTarget = 1.05;
constexpr int PacedBaud = 115200;
constexpr int PacedScans = 5;

std::string BaudText(int baud)
{
    return FormatNumber(baud, 0) + " baud";
}

// The bench's wire time leaves the station's turnaround out, so the planner
// is given none here either.
void AddLeastTimeRows(Report &report, const PlantScan &s)
{
    // Converted once per plant, since the baud enters only through the cost model.
    const QList<orvex::planner::PlannedVariable> variables = FromPlant(s.plant);
    for (int b = 0; b < ScanBaudCount; ++b) {
        const int baud = ScanBauds[b];
        orvex::planner::CostModel cost;
        cost.baud = baud;
        cost.turnaroundEstimateUs = 0;
        const orvex::planner::Plan plan =
            orvex::planner::PlanWireTime(variables, PlannerLimits(ScanMaxBlockLength), cost);
        // The plan is turned into the bench's own scan figures, so both sides of the ratio are
        // priced by the same wireSeconds and not by the planner's cost.
        const double wire = AsScan(plan).wireSeconds(baud);
        // fastest is indexed like ScanBauds: entry b must be the optimum for that same baud.
        const double least = s.fastest[size_t(b)].wireSeconds(baud);
        const double ratio = wire / least;
        // The tolerance works both ways, so a ratio of 0.999 fails as 1.001 does: a plan quicker
        // than the least time would mean the two sides do not agree. A plan that reports problems
        // fails whatever its ratio.
        report.rows.push_back(
            ReportRow{s.plant.name + ": scan wire time at " + BaudText(baud) +
                          ", wire planner / least wire time",
                      FormatRatio(ratio), "= 1",
                      plan.problems.isEmpty() && std::fabs(ratio - 1.0) <= ExactTolerance,
                      FormatDuration(wire), FormatDuration(least)});
    }
}

void AddPlanningRow(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    const BenchmarkFigure *f = FindBenchmark(figures, "BM_PlanWireTime/10000");
    const std::string label = "wire planner: planning 10 000 variables / 50 ms";
    if (!f || ShowErrored(report, label, "< 1", *f))
        return;
    const double share = f->realSeconds / PlanningTargetSeconds;
    report.rows.push_back(ReportRow{label, FormatRatio(share), "< 1", share < 1.0,
                                    FormatDuration(f->realSeconds), "50 ms"});
}

void AddPacedRow(Report &report, const Plant &plant)
{
    const PacedPlanRun run = RunPlanOnPacedLine(plant, PacedBaud, PacedScans);
    const std::string label = plant.name + ": wire plan's fastest of " +
                              std::to_string(PacedScans) + " scans on the paced line at " +
                              BaudText(PacedBaud) + " / its computed wire time";
    if (!run.error.empty()) {
        // A failed run keeps its row, marked not met and with the error in the Orvex column.
        // Returning here keeps the times of that run out of the division below.
        report.rows.push_back(ReportRow{label, "-", "<= 1.05", false, run.error, ""});
        return;
    }
    // The fastest scan decides the row; the median appears only in the raw line, where the gap
    // between them shows how much the scans varied.
    const double ratio = run.scanSeconds / run.computedSeconds;
    report.raw.push_back(
        plant.name + ": wire plan on the paced line: " + std::to_string(run.requests) +
        " requests; scan fastest " + FormatDuration(run.scanSeconds) + ", median " +
        FormatDuration(run.medianSeconds) + "; computed " + FormatDuration(run.computedSeconds));
    report.rows.push_back(ReportRow{label, FormatRatio(ratio), "<= 1.05", ratio <= PacedTarget,
                                    FormatDuration(run.scanSeconds),
                                    FormatDuration(run.computedSeconds)});
}

} // namespace

void AddPlannerRows(Report &report, const std::vector<PlantScan> &scans,
                    const std::vector<BenchmarkFigure> &figures)
{
    for (const PlantScan &s : scans)
        AddLeastTimeRows(report, s);
    AddPlanningRow(report, figures);
    report.raw.push_back(
        "## Wire planner on the paced line (other processes delay the wake-ups of both ends: "
        "the fastest scan is the row's figure)");
    for (const PlantScan &s : scans)
        AddPacedRow(report, s.plant);
}

} // namespace orvexbench
