// The simulated PLC on a line that keeps time like a wire.
//
// The host talks to a pseudo-terminal end (hostPath() to open it as a serial
// device, or hostFd() in the same process). Behind it the line's thread plays
// the wire and the stations' serial ports:
//
// - Request bytes take their character time: a byte that the host writes
//   while the line is still carrying earlier ones waits its turn, so a frame
//   written in one go lasts bytes x bits per character / baud.
// - A request frame ends after the frame-end silence (t3.5, see
//   line_timing.h) behind its last byte. A frame with a gap longer than t1.5
//   inside it, a bad CRC or a length its function code does not give is
//   discarded, as a real RTU slave discards it.
// - A good frame goes to the stations of an RtuServer (libmodbus answers it)
//   when the station's behaviour (station_behaviour.h) says it hears it; the
//   reply starts the station's turnaround (default 2 ms) after the frame's
//   end, or its late delay, and goes back to the host one byte per character
//   time: byte k of a reply is never there sooner than the reply's start
//   plus k + 1 character times. Deadlines are absolute on the monotonic
//   clock, so pacing does not drift with the thread's wake-ups.
// - A station with a reply still to send hears no new request; the others
//   do. A late reply whose time comes while another reply is on the wire
//   follows right behind it: replies never mix byte by byte.
//
// Between frames the thread sleeps in poll(); it never spins.
#ifndef ORVEX_SIM_PACED_LINE_H
#define ORVEX_SIM_PACED_LINE_H

#include "sim/deadline_timer.h"
#include "sim/line_setup.h"
#include "sim/line_timing.h"
#include "sim/rtu_server.h"
#include "sim/station_behaviour.h"
#include "sim/wake_event.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace orvexsim {

class PacedLine {
public:
    // The speed the host tool's embedded PLC runs at.
    static constexpr int DemoBaud = LineTiming::DefaultBaud;

    explicit PacedLine(std::vector<int> stations = {1, 2}, LineTiming timing = {},
                       quint32 seed = 1);
    ~PacedLine();
    PacedLine(const PacedLine &) = delete;
    PacedLine &operator=(const PacedLine &) = delete;

    // On a private pty pair: the host uses hostPath() or hostFd().
    bool start(QString *error = nullptr);
    // On an existing device (one end of a socat pair, a serial port); the
    // host opens the device's other end. hostFd() stays -1.
    bool startOnDevice(const QString &path, QString *error = nullptr);
    void stop();
    bool isRunning() const { return thread_.joinable(); }

    // The host's end: a descriptor that stays open while the line runs (so
    // hosts that open and close hostPath() never leave the line hung up), and
    // its path.
    int hostFd() const { return hostSide_.slave; }
    QString hostPath() const { return hostSide_.slavePath; }

    const LineTiming &timing() const { return timing_; }
    // The stations' memories; also for LiveValues.
    RtuServer &server() { return server_; }

    // Safe from any thread; takes effect from the next request.
    void setDefaultTurnaroundUs(std::int64_t us) { policy_.setDefaultTurnaroundUs(us); }
    void setBehaviour(int station, const StationBehaviour &behaviour);
    StationBehaviour behaviour(int station) const { return policy_.get(station); }

    // Request frames taken whole and well formed (whether or not their
    // station heard them), frames discarded (a gap inside, a bad CRC, a wrong
    // length), and replies sent back in full.
    quint64 framesTaken() const { return taken_.load(); }
    quint64 framesDiscarded() const { return discarded_.load(); }
    quint64 repliesSent() const { return replied_.load(); }

private:
    bool launch(int lineFd, QString *error);
    void run();
    std::int64_t nextDeadline() const;
    void readRequestBytes(std::int64_t now);
    void endFrameIfSilent(std::int64_t now);
    void takeFrame(std::int64_t frameEnd);
    void readReplyBytes(std::int64_t now);
    void sendDueByte(std::int64_t now);

    LineTiming timing_;
    std::int64_t characterNs_;
    RtuServer server_;
    StationPolicy policy_;
    RawPty hostSide_;
    int lineFd_ = -1; // the line thread's end: hostSide_.master or a device
    bool ownsLineFd_ = false;
    DeadlineTimer timer_;
    WakeEvent wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<quint64> taken_{0}, discarded_{0}, replied_{0};

    // Line thread only.
    std::vector<quint8> frame_;    // the request frame on the wire
    bool frameBroken_ = false;     // a gap over t1.5 inside it
    std::int64_t lastByteEnd_ = 0; // when the last request byte left the wire
    struct PendingReply {
        int station = 0;
        std::int64_t start = 0; // when its first bit may leave
        std::vector<quint8> bytes;
    };
    std::int64_t firstDeparture(const PendingReply &reply) const;
    bool hasPendingReply(int station) const;
    void queueReply(PendingReply reply);

    std::vector<quint8> reply_; // the server's reply being collected
    bool awaitingReply_ = false;
    PendingReply collecting_;      // whose reply that is, and its start
    std::int64_t replyGiveUp_ = 0; // a reply that never completes is dropped then
    // Collected replies by start time; the front one may be on the wire.
    std::deque<PendingReply> replies_;
    bool sending_ = false;           // the front reply has started
    size_t sent_ = 0;                // its bytes already sent
    std::int64_t nextDeparture_ = 0; // when its next byte is through the wire
    std::int64_t lineFreeAt_ = 0;    // when the last reply's last byte was
};

// A paced line of stations, started: what the host tool's embedded PLC runs
// on (at DemoBaud, 8N1, 2 ms turnaround). The host opens hostPath() or uses
// hostFd(); LiveValues takes server(). Null with the reason in *error.
std::unique_ptr<PacedLine> StartPacedLine(std::vector<int> stations, int baud = PacedLine::DemoBaud,
                                          QString *error = nullptr);

} // namespace orvexsim

#endif // ORVEX_SIM_PACED_LINE_H
