// The body of the loop thread: the driver's turns one after the other, the
// requests handed over from other threads, scans, statistics and variable
// states, and what goes back to the consumer (snapshots, exchange events,
// request outcomes), until a limit is reached, the line fails or a stop is
// asked for. Everything the driver is called with is touched on this thread
// only.
#ifndef ORVEX_HOST_LOOP_LOOP_RUNNER_H
#define ORVEX_HOST_LOOP_LOOP_RUNNER_H

#include "loop/exchange_loop.h"
#include "loop/host_requests.h"
#include "loop/read_schedule.h"
#include "loop/scan_tracker.h"
#include "loop/station_health.h"
#include "loop/stats.h"
#include "loop/variable_state.h"

#include <orvex/line_types.h>

#include <QtCore/QHash>

#include <atomic>
#include <functional>

struct RunLimits {
    qint64 scans = 0;     // 0: none
    double durationS = 0; // 0: none
    bool stopWhenRequestsDone = false;
    qint64 requestWaitLimitUs = 60 * MicrosecondsPerSecond; // with stopWhenRequestsDone
};

// A reader of the snapshots must be able to tell at every second whether each
// value is live, so a run never goes longer than this without one: while no
// scan can end (a line down, a station timing out), a refresh comes instead.
constexpr qint64 SnapshotHeartbeatUs = MicrosecondsPerSecond;

struct RunPacing {
    qint64 snapshotIntervalUs = 0; // 0: a snapshot at every scan end, a refresh after a second
    qint64 pollDelayUs = 0;        // pause after each scan
    std::function<void()> tick;    // a peer in the process, advanced every tickIntervalUs
    qint64 tickIntervalUs = 100 * MicrosecondsPerMs;
};

// Called on the loop thread; each hands a value over.
struct RunOutput {
    std::function<void(orvex::Snapshot &&)> snapshot;
    std::function<void(orvex::ExchangeEvent &&)> exchange; // null: no events are built
    // Where set, events are built only while it holds: a consumer that has
    // seen what it needed turns them off without stopping the loop.
    const std::atomic<bool> *exchangesWanted = nullptr;
    std::function<void(orvex::RequestOutcome &&)> request;
    // True while the receiving side is behind: the loop waits before handing
    // over a snapshot or an event that must not be skipped.
    std::function<bool()> busy;
    // The consumer keeps the latest snapshot only, replacing one it has not
    // taken yet: a snapshot is handed over at once, never waited for.
    bool snapshotsReplaceable = false;
};

// What the loop does when the line fails. Without reopen the run ends with
// orvex::StopReason::LineFailed; with it every station goes offline, notice says which
// device failed and why, and the line is reopened after a back-off that
// doubles from firstBackoffUs to maxBackoffUs, until it opens or the run ends.
// The back-off starts over after a good exchange.
struct LineRecovery {
    std::function<bool(QString *error)> reopen;
    std::function<void(bool open, const QString &message)> notice;
    QString device;
    qint64 firstBackoffUs = MicrosecondsPerSecond;
    qint64 maxBackoffUs = 30 * MicrosecondsPerSecond;
};

orvex::ExchangeEvent ExchangeEventOf(const ExchangeRecord &record, qint64 startUs);

class LoopRunner {
public:
    LoopRunner(const DriverApi &api, ComInfo &info, ExchangeLoop &loop, Clock &clock,
               const QList<Variable> &variables, bool multiStation, RequestQueue &queue);
    ~LoopRunner();

    // At each scan end, before the snapshot. Returns NoNewList, or the number
    // of blocks it declared the cyclic list anew with (a planner does; 0: not
    // known), and the scan tracking starts afresh with that many.
    static constexpr int NoNewList = -1;
    void setScanBoundary(std::function<int()> hook) { scanBoundary_ = std::move(hook); }
    // After every exchange, before the scan is judged: a planner reads the
    // replies of its blocks here.
    void setExchangeObserver(std::function<void(const ExchangeRecord &)> observer)
    {
        observer_ = std::move(observer);
    }
    // Goes out with the next snapshot handed over (Snapshot::notices).
    void addNotice(const QString &text) { notices_.append(text); }
    // The blocks of the cyclic list when the driver said how many (0: it did
    // not), so that the first scan ends at its last block too.
    void setDeclaredBlocks(int blocks) { tracker_.expectBlocks(blocks); }
    // The policy that decides which stations are on scan; it is told every
    // exchange's outcome and the line's losses. Also the loop's gate, set by
    // whoever made the loop. Null: every station is always polled.
    void setHealth(StationHealthPolicy *health) { health_ = health; }
    void setLineRecovery(const LineRecovery &recovery) { recovery_ = recovery; }
    // The writes withdrawn from the driver when a line failed, kept by
    // whoever holds the driver across runs (null: this run keeps its own).
    // Before the run.
    void setWithdrawnWrites(WithdrawnWrites *kept) { requests_.keepWithdrawnIn(kept); }
    // Reads by a schedule: it declares the reads before each turn and says
    // when a scan ends, in place of the circles of the driver's list. Null:
    // the driver's list is read round and round. Must outlive the run.
    void setSchedule(ReadSchedule *schedule) { schedule_ = schedule; }
    // Called at every turn of the loop and every slice of a wait for the
    // line: proof that the loop still turns (a service watchdog).
    void setHeartbeat(std::function<void()> beat) { heartbeat_ = std::move(beat); }
    // At each scan end, after its snapshot: returns NoNewList, or
    // the blocks of a list it declared after replacing the variables (then
    // it has called variablesReplaced()). Called only while no write or
    // one-shot read is at the driver, whose requests name variables by index.
    void setListReplacement(std::function<int()> hook) { replacement_ = std::move(hook); }
    // The variables list (the one the runner was made with) holds new
    // variables: states carried over where alike, requests checked against
    // the old list checked again by name.
    void variablesReplaced(const QList<Variable> &before, bool multiStation, quint64 generation);

    orvex::StopReason run(const std::atomic<bool> &stop, const RunLimits &limits,
                          const RunPacing &pacing, const RunOutput &out, QString *lineError);

    qint64 scans() const { return scans_; }
    const Stats &stats() const { return stats_; }

private:
    bool limitReached(const RunLimits &limits, qint64 nowUs, orvex::StopReason *why) const;
    void submitQueued();
    // Why a request cannot be carried out now (the line is down, its station
    // off scan), empty when it can.
    QString whyNotNow(const HostRequest &request) const;
    // A scan whose list declares no block at all still ends, at this pace.
    bool emptyScanDue(qint64 nowUs, const RunPacing &pacing);
    int afterExchange(const ExchangeRecord &record, const RunOutput &out, qint64 nowUs);
    int afterWithdrawn(const ExchangeRecord &record, const RunOutput &out);
    void handEvent(const ExchangeRecord &record, const RunOutput &out);
    void handOutcomes(const RunOutput &out);
    void handSnapshot(orvex::Snapshot::Trigger trigger, bool mustArrive,
                      const std::atomic<bool> &stop, const RunOutput &out);
    void waitWhileBusy(const std::atomic<bool> &stop, const RunOutput &out);
    void refreshIfDue(qint64 nowUs, const RunPacing &pacing, const std::atomic<bool> &stop,
                      const RunOutput &out);
    void pause(qint64 us, const std::atomic<bool> &stop);
    bool recoverLine(const std::atomic<bool> &stop, const RunLimits &limits,
                     const RunPacing &pacing, const RunOutput &out, orvex::StopReason *end);
    bool waitOrEnd(qint64 us, const std::atomic<bool> &stop, const RunLimits &limits,
                   const RunPacing &pacing, const RunOutput &out, orvex::StopReason *end);

    const DriverApi &api_;
    ComInfo &info_;
    ExchangeLoop &loop_;
    Clock &clock_;
    const QList<Variable> &variables_;
    bool multiStation_;
    quint64 generation_ = 0; // of the variables list
    RequestQueue &queue_;
    HostRequests requests_;
    QList<HostRequest> held_; // taken from the queue, not at the driver yet
    Stats stats_;
    VariableMonitor monitor_;
    ScanTracker tracker_{HostRequests::ReadOnceKey};
    std::function<int()> scanBoundary_;
    std::function<void(const ExchangeRecord &)> observer_;
    QStringList notices_;
    // Exchange events not handed over since the last snapshot: the consumer
    // was behind, and the loop does not wait for a view.
    quint64 eventsDropped_ = 0;
    StationHealthPolicy *health_ = nullptr;
    ReadSchedule *schedule_ = nullptr;
    QHash<quint64, qint64> postedUs_; // request id -> when it was asked for
    QList<double> writeLatenciesMs_;  // since the last snapshot
    // The variables of the last snapshot, of the list read now: the next
    // snapshot is made of them, so what did not change is not made again.
    QList<orvex::VariableSnapshot> lastVariables_;
    quint64 imageWritesSeen_ = 0; // the requests' writes into the image, at the last snapshot
    LineRecovery recovery_;
    std::function<void()> heartbeat_;
    std::function<int()> replacement_;
    qint64 backoffUs_ = 0;
    bool emptyList_ = false; // the cyclic list was declared with no block
    qint64 lastEmptyScanUs_ = 0;
    qint64 startUs_ = 0;
    qint64 scans_ = 0;
    qint64 wallAtStartMs_ = 0;
    qint64 lastSnapshotUs_ = 0;
    QString lineDownReason_; // empty while the line is open
};

#endif // ORVEX_HOST_LOOP_LOOP_RUNNER_H
