// A fault-injecting stretch of line between the host and a server.
//
// The relay opens its own pty pair: the host writes requests to hostFd(), the
// relay passes them on unchanged to serverFd (an RtuServer's hostFd(), or a
// PacedLine's), and each reply passes back through the faults. A reply frame
// is what the server sends in one burst: the bytes until the line has been
// quiet for the burst gap, 1 ms unless set. In front of a paced line the gap
// must be longer than one character (1.04 ms at 9600 baud, 8N1).
//
// Per frame, with the configured rates and the relay's own seeded generator
// (so a seed replays the same faults for the same traffic), in this order:
// drop (the frame vanishes, nothing else applies), corrupt (one random bit of
// one random byte flips), truncate (the frame is cut to a random length from 1
// to one byte short; a 1-byte frame to nothing), duplicate (the frame goes out
// twice, back to back), delay (the frame, and so everything behind it, waits
// delayMs). Frames leave in the order they came.
#ifndef ORVEX_SIM_LINE_RELAY_H
#define ORVEX_SIM_LINE_RELAY_H

#include "sim/line_setup.h"
#include "sim/wake_event.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <random>
#include <thread>

namespace orvexsim {

struct FaultRates {
    double drop = 0, corrupt = 0, truncate = 0, duplicate = 0, delay = 0;
    int delayMs = 20;
};

class LineRelay {
public:
    LineRelay(int serverFd, quint32 seed);
    ~LineRelay();
    LineRelay(const LineRelay &) = delete;
    LineRelay &operator=(const LineRelay &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    int hostFd() const;

    // Takes effect from the next reply frame; safe from any thread.
    void setFaults(const FaultRates &rates);
    // The quiet time that ends a reply frame; before start().
    void setBurstGap(std::chrono::microseconds gap) { burstGap_ = gap; }
    FaultRates faults() const;

    // Reply frames seen, and those of them that at least one fault touched.
    quint64 framesRelayed() const;
    quint64 framesFaulted() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Outgoing {
        Clock::time_point due;
        QByteArray bytes;
    };

    void run();
    bool passRequest();
    bool collectReply();
    void relayReply(QByteArray frame);
    void sendDue();
    int pollTimeoutMs() const;
    bool chance(double rate);
    quint32 below(quint32 bound);

    int serverFd_;
    RawPty hostSide_;
    WakeEvent wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    std::atomic<double> drop_{0}, corrupt_{0}, truncate_{0}, duplicate_{0}, delay_{0};
    std::atomic<int> delayMs_{20};
    std::atomic<quint64> relayed_{0}, faulted_{0};

    // Relay thread only.
    // A server writes a reply at once, and a host waits far longer than this
    // before it sends again.
    std::chrono::microseconds burstGap_{1000};
    std::mt19937 random_;
    QByteArray reply_; // the burst being collected
    Clock::time_point lastReplyByte_;
    std::deque<Outgoing> outgoing_; // frames waiting for their time
};

} // namespace orvexsim

#endif // ORVEX_SIM_LINE_RELAY_H
