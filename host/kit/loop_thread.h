// The kit's own thread and the run on it: the line opened there (a Qt
// device serves the thread it was made on), the loop runner with the
// stations' health, the wire plan's reads when that plan is chosen, and the
// line reopened after a failure. What the run hands over goes to the
// outputs, called on the loop thread.
#ifndef ORVEX_KIT_LOOP_THREAD_H
#define ORVEX_KIT_LOOP_THREAD_H

#include "kit/driver_session.h"
#include "kit/list_replacement.h"
#include "kit/variable_set.h"
#include "loop/host_requests.h"
#include "loop/loop_runner.h"
#include "planning/plan_comparison.h"
#include "planning/scan_classes.h"

#include <QtCore/QJsonObject>

#include <orvex/line_types.h>

#include <QtCore/QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace orvex {
namespace kit {

// The run's settings, copied at the start: a setter called after it
// changes nothing of the run under way.
struct RunSetup {
    LineSettings line;
    RunLimits limits;
    RunPacing pacing;
    bool exchangeEvents = false;
    StationPolicy stationPolicy;
    bool reopenLine = true;
    std::optional<PlanChoice> wirePlan; // the wire planner's blocks, else the driver's list
    // With the wire plan, its scan classes read by deadline; none: the plain
    // scan round and round, as fast as the wire.
    std::optional<planner::ClassPlan> classes;
    // Without classes: the plain scan's plan, made already with the classes'.
    std::optional<planner::Plan> firstPlan;
    // The scan classes of a plan made again (replan) for the variables then.
    std::function<std::optional<planner::ClassPlan>(const PlanChoice &, const LineSettings &)>
        classesFor;
    // With the wire planner: its choice for the variables as they are then,
    // made again on the loop thread when they are replaced.
    std::function<PlanChoice(const LineSettings &)> replan;
    // The wire plan of a replan as LineHost::planJson() gives it.
    std::function<QJsonObject(const PlanChoice &, const LineSettings &)> planJson;
    std::function<void()> heartbeat; // at every turn of the loop (a watchdog)
};

struct LoopOutputs {
    RunOutput run; // snapshots, exchanges (when asked for), request outcomes, busy
    std::function<void(const QString &)> notice;
    std::function<void(bool open, const QString &message)> lineStatus;
    std::function<void(StopReason, const QString &message)> stopped;
    // Variables taken from PendingChanges, with the wire planner's plan for
    // them (empty under the driver's merge, which only a dry run could show).
    std::function<void(const QString &message, const QJsonObject &plan)> replaced;
};

class LoopThread {
public:
    ~LoopThread(); // waits for the thread
    // Starts the thread and waits until the line is open there; false with
    // the reason when it cannot be.
    // While it runs the thread alone changes variables, with what pending
    // is offered.
    bool start(DriverSession &driver, VariableSet &variables, RequestQueue &queue,
               PendingChanges &pending, RunSetup setup, LoopOutputs outputs, QString *error,
               Remedy *remedy);
    void stop() { stopAsked_ = true; }
    const std::atomic<bool> &stopAsked() const { return stopAsked_; }
    bool running() const { return running_.load(); }
    bool started() const { return worker_ != nullptr; }

private:
    // How the opening of the line went: empty, or why it failed.
    struct Opening {
        QString error;
        Remedy remedy;
    };
    // Returns the opening's failure, or an empty Opening once the run is over.
    Opening run(DriverSession &driver, VariableSet &variables, RequestQueue &queue,
                PendingChanges &pending, const RunSetup &setup, const LoopOutputs &outputs,
                const std::function<void(const Opening &)> &opened);

    std::unique_ptr<QThread> worker_; // a QThread: Qt's devices serve only threads Qt started
    std::atomic<bool> stopAsked_{false};
    std::atomic<bool> running_{false};
};

} // namespace kit
} // namespace orvex

#endif // ORVEX_KIT_LOOP_THREAD_H
