// Orvex line kit: a ready host loop for the Orvex driver, in Qt.
//
// What every host of liborvex.so has to write around the driver is here once:
// the serial port or TCP line, Modbus RTU timing (the silence between frames,
// the reply read by length, gap and timeout, the turnaround after a
// broadcast, the echo of a half-duplex adapter, stale bytes dropped before a
// request), the driver's turn on a thread of its own, scans, statistics per
// station, the state of each variable, and writes and one-shot reads with
// their outcome.
//
//     orvex::LineHost host;
//     QString error;
//     if (!host.loadDriver(orvex::DriverSettings{}, &error)         // liborvex.so beside the
//     program
//         || !host.declareVariables({{"speed", orvex::WordArea, "20"}}, &error)
//         || !host.openLine(orvex::LineSettings::serial("/dev/ttyUSB0", 19200, 'E'), &error)
//         || !host.start(&error))
//         qFatal("%s", qPrintable(error));
//     QObject::connect(&host, &orvex::LineHost::snapshotReady, [](const orvex::Snapshot &s) { ...
//     }); host.write("speed", "250");
//
// Signals are emitted on the thread that owns the LineHost (the thread of the
// Qt event loop it lives in); the line itself is driven on the kit's own
// thread. Everything a signal carries is a plain value: nothing in it refers
// to live state.
//
// Link with Orvex::line (CMake) or `pkg-config orvex-line`.
#ifndef ORVEX_LINE_H
#define ORVEX_LINE_H

#include <orvex/line_types.h>

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace orvex {

// ---- The host loop ---------------------------------------------------------

class ORVEX_LINE_API LineHost : public QObject {
    Q_OBJECT
public:
    explicit LineHost(QObject *parent = nullptr);
    ~LineHost() override; // stops the loop and waits for it

    // Loads liborvex.so and hands it the settings. Once per LineHost.
    bool loadDriver(const DriverSettings &settings, QString *error);
    // Declares the variables to poll (replacing earlier ones); before start().
    bool declareVariables(const QList<VariableSpec> &variables, QString *error);
    // The same from a JSON variables file (an array of {name, area, address,
    // count, station, type, word_order}, or of {name, table, register|bit,
    // ...} / {name, ref, ...} in the device's addresses, or an object of
    // "variables" and per-station "maps"); files above 64 MiB are refused,
    // names holding "=" too. stop() ends the load with an error.
    bool loadVariablesFile(const QString &path, QString *error);
    // The same from a document in memory; source names it in messages.
    bool loadVariablesDocument(const QByteArray &document, const QString &source, QString *error);
    // While the loop runs: the variables to poll from now on, parsed and
    // checked here, then taken by the loop at its next scan boundary with no
    // write or one-shot read at the driver. The plan is made anew, the new
    // variables are read in the scan that follows, a variable read as before
    // keeps its state, and a request made for a variable that went is
    // refused. variablesReplaced() tells when. Device maps other than the
    // native one take the wire planner (the line is reopened with them);
    // under the driver's merge they are refused. Before start(), the same
    // as loadVariablesFile(). false with the reason: nothing changes then.
    bool replaceVariablesFile(const QString &path, QString *error);
    bool replaceVariablesDocument(const QByteArray &document, const QString &source,
                                  QString *error);
    // While the loop runs: the line is closed and opened again with these
    // settings at the next scan boundary (a line that will not open is
    // retried as a lost one); lineStatus() tells how it went. Before
    // start(), the same as openLine().
    bool replaceLine(const LineSettings &settings, QString *error);
    QList<VariableSpec> variables() const;
    bool multiStation() const; // as decided from the settings and the variables
    // What publishers call a station: the name the variables file gives it
    // ("stations": {"3": {"name": "press"}}), else station-<n>.
    QString stationName(int station) const;
    // On the host's thread, from variablesReplaced() on: the plan the loop
    // reads the new variables by, as planJson() gives it, when the wire
    // planner made it; empty under the driver's merge (only a dry run,
    // impossible while the loop runs, could show that one) and before.
    QJsonObject runningPlanJson() const;

    // One scan's requests as the driver merges them, in words, with the wire
    // time of the scan priced as comparePlans() prices it (the line's baud,
    // parity and stop bits, each station's turnaround estimate); the driver's
    // list is declared anew afterwards. With a baud alone: at 8N1.
    QStringList plan(const LineSettings &line);
    QStringList plan(int baud);
    // Before start(). The gap rules of the stations come from the variables
    // file ("stations": {"3": {"max_gap": 4, "no_gaps": true}}).
    void setPlanner(const PlannerSettings &settings);
    // The driver's merge and the wire-time plan side by side (requests, wire
    // bytes, wire time at the line's baud, parity and stop bits), then the
    // chosen plan's requests; and the chosen plan as one JSON object. Like
    // plan(), each declares the driver's list anew afterwards.
    QStringList comparePlans(const LineSettings &line);
    QByteArray planJson(const LineSettings &line);
    // With the wire planner, the scan classes and what they ask of the line:
    // {"utilisation", "stretch", "over_capacity", "classes": [{"every",
    // "every_ms", "run_ms", "wire_ms", "utilisation", "worst_age_ms",
    // "requests", "variables", "read_along"}]}; empty with the driver's merge.
    QJsonObject capacityJson(const LineSettings &line);
    // The driver's plan (as plan()) as a JSON object: {"requests": [...], "wire_ms", ...}.
    QJsonObject driverPlanJson(const LineSettings &line);
    QJsonObject driverPlanJson(int baud);

    bool openLine(const LineSettings &settings, QString *error);

    // Settings of the run, taken by start(). Snapshots come at each scan end,
    // but at most one per interval when it is above 0, and after an interval
    // without a scan end too.
    void setSnapshotInterval(int ms);
    void setPollDelay(int ms);             // pause after each scan
    void setScanLimit(qint64 scans);       // 0: none
    void setDurationLimit(double seconds); // 0: none
    void setStopWhenRequestsDone(bool on); // ends the run when every request has finished
    // exchanged() for every exchange (off by default); may be turned off and
    // on while the loop runs, from the next exchange on.
    void setExchangeEvents(bool on);
    void setStationPolicy(const StationPolicy &policy);
    // On (the default): a line that fails is reopened after 1 s, doubling to
    // 30 s, with every station offline meanwhile and lineStatus() telling
    // why; off: the loop ends with StopReason::LineFailed.
    void setReopenLine(bool on);
    // Called on the loop thread at every turn of the loop, and while it waits
    // to reopen the line: a service watchdog fed here is fed only while the
    // loop turns. Quick and thread-safe, like tick.
    void setLoopHeartbeat(std::function<void()> beat);

    bool start(QString *error);
    // What the host can change to get past the last refusal of loadDriver(),
    // declareVariables(), loadVariablesFile(), openLine() or start(), as the
    // error's text says it; Kind::None when the text is all there is (or the
    // last of them succeeded).
    Remedy remedy() const;
    // Asks the loop to end; stopped() follows. Before start() it ends a
    // variables file load under way (with an error) and makes the LineHost
    // one that will not start. Safe from any thread and from a signal
    // handler (one atomic store).
    void stop();
    bool isRunning() const;
    // Snapshots replaced by a newer one before this thread took them: the
    // loop never waits for a host that is behind; past a few snapshots
    // waiting (fewer the more variables) the newest waiting one is replaced.
    quint64 snapshotsReplaced() const;

    // Queue a write ("1,0,1" for several values) or a one-shot read of a
    // declared variable; safe from any thread once the variables are
    // declared, before or after start(). The outcome comes by
    // requestFinished() with the returned id. A request that cannot be made
    // (no such variable, a value that does not fit) returns 0 with the reason
    // in *refusal, and no outcome follows.
    quint64 write(const QString &name, const QString &valueText);
    quint64 write(const QString &name, const QString &valueText, QString *refusal);
    quint64 readOnce(const QString &name);
    quint64 readOnce(const QString &name, QString *refusal);
    // Whether write() would take the request, without queueing it (for a form
    // that checks its input); false with the reason.
    bool checkWrite(const QString &name, const QString &valueText, QString *why) const;
    // The most writes and one-shot reads open at once (queued or at the
    // driver); beyond it write() and readOnce() refuse at once, with a
    // refusal isQueueFull() knows. DefaultQueueLimit unless set; 0: no limit.
    void setQueueLimit(int requests);
    static bool isQueueFull(const QString &refusal);
    // A declared variable that no write may reach: its table is read only
    // under its station's map, or its access is "read" (a web view answers
    // such a write 403, not 400).
    bool readOnly(const QString &name) const;

    // Callbacks as an alternative to the signals; called where the signals are emitted.
    void onSnapshot(std::function<void(const Snapshot &)> callback);
    void onExchange(std::function<void(const ExchangeEvent &)> callback);
    void onRequestFinished(std::function<void(const RequestOutcome &)> callback);
    void onNotice(std::function<void(const QString &)> callback);

    // Why the loop ended (defined with the values the kit reports).
    using StopReason = orvex::StopReason;

signals:
    void snapshotReady(const orvex::Snapshot &snapshot);
    void exchanged(const orvex::ExchangeEvent &event);
    void requestFinished(const orvex::RequestOutcome &outcome);
    // Something the loop changed of its own accord, or found of the line,
    // said once: a read a station refused and how it is read now; a USB
    // adapter's latency timer that holds replies back (at start()).
    void notice(const QString &text);
    // The loop has ended; the last snapshot came before. message: the line's
    // error for LineFailed.
    void stopped(orvex::StopReason reason, const QString &message);
    // The line was lost (open false, message: the device and why, and when it
    // is tried again) or is open again (open true).
    void lineStatus(bool open, const QString &message);
    // The loop took the variables of replaceVariablesFile() or
    // replaceVariablesDocument(): which, how many, from which scan on.
    void variablesReplaced(const QString &message);

private:
    class Private;
    std::unique_ptr<Private> d;
};

// ---- Reading the line's replies --------------------------------------------

// Whether bytes that came where an RTU reply was due (an ExchangeEvent's
// reply) are a Modbus TCP frame instead: the sign of a Modbus TCP device on a
// line the host opened for RTU frames over TCP.
ORVEX_LINE_API bool IsModbusTcpFrame(const QByteArray &bytes);

} // namespace orvex

#endif // ORVEX_LINE_H
