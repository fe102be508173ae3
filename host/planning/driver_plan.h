// --plan: the requests of one scan as the driver builds them.
//
// The driver is driven once round its cyclic list on a dry line that answers
// each frame at once with a well-formed reply of zeros of the expected length
// (correct CRC), until the first block is requested again; that frame is
// answered too, so nothing of the dry run stays queued for the real run.
#ifndef ORVEX_HOST_PLANNING_DRIVER_PLAN_H
#define ORVEX_HOST_PLANNING_DRIVER_PLAN_H

#include "domain/map/map_json.h"
#include "loop/exchange_loop.h"
#include "model/variables_file.h"
#include "planning/planner/plan_types.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QStringList>

struct PlanBlock {
    FrameFacts facts;
    QByteArray request;
    QList<int> served; // variables it covers
};

struct Plan {
    QList<PlanBlock> blocks;
    bool complete = false; // the list came full circle within the limit
};

struct PlanSettings {
    // The line's price of a request (baud, parity, stop bits, framing, each
    // station's turnaround): the same model the wire-time planner prices its
    // own blocks with, so the two plans' figures compare.
    orvex::planner::CostModel cost;
    int maxBlock = 125;
    bool sumFraming = false;
    bool multiStation = false;
    const StationMaps *maps = nullptr; // where set, each block shows its place on the device too
};

// A reply the driver accepts for the frame: station, function, byte count,
// zeros, CRC; expected bytes long.
QByteArray ZeroReply(const CommFrame &frame, bool sumFraming);

Plan DryRunPlan(const DriverApi &api, const QList<Variable> &variables,
                const PlanSettings &settings);

// The units of a block that no variable asks for, as ranges "4-5, 9".
QString GapText(const PlanBlock &block, const QList<Variable> &variables);

// The read blocks of the dry run in the planner's terms.
QList<orvex::planner::Block> DriverBlocks(const Plan &plan);
// Wire time of one scan of the plan, in microseconds, by the cost model.
double PlanWireTimeUs(const Plan &plan, const orvex::planner::CostModel &cost);
// Requests and wire time if each variable were read on its own, cut by the
// maximum block length.
struct NaiveCost {
    int requests = 0;
    double wireUs = 0;
};
NaiveCost OneRequestPerVariable(const QList<Variable> &variables, const PlanSettings &settings);

QStringList FormatPlan(const Plan &plan, const QList<Variable> &variables,
                       const PlanSettings &settings);
// The same as a JSON object for a page or a script: {"requests": [{n, station,
// area, address, count, unit, request_bytes, reply_bytes, frame, serves,
// read_along}], "framing", "mode", "max_block", "complete", "baud",
// "wire_ms", "one_per_variable_requests", "one_per_variable_wire_ms"}: the
// scan against one request per variable.
QJsonObject PlanJson(const Plan &plan, const QList<Variable> &variables,
                     const PlanSettings &settings);

#endif // ORVEX_HOST_PLANNING_DRIVER_PLAN_H
