// A line of simulated PLCs: one or more stations answering Modbus RTU
// requests, each from its own PlcMemory, through libmodbus.
//
// start() serves the slave end of a private pseudo-terminal pair on a thread of
// its own; the host writes requests to hostFd() (the raw master end) and reads
// the replies from it. startOnDevice() serves an existing device instead.
//
// The server reads requests off the line itself, so several stations can share
// it (see request_framing.h for how frames are found). A request for station 0
// is a broadcast: a write is taken by every station that is on the line, and
// nobody answers. A request for a station not on the line, or for a silent
// one, is not answered. A silent station is off the line altogether: it takes
// neither its own requests nor broadcasts until it is made audible again.
// Function codes the server does not know are skipped as garbage (their length
// cannot be told), so they get no exception reply.
//
// Illegal addresses and quantities get libmodbus's exception replies. Before an
// "illegal data value" exception libmodbus sleeps its response timeout and
// flushes the line; that timeout is set to 1 ms here.
#ifndef ORVEX_SIM_RTU_SERVER_H
#define ORVEX_SIM_RTU_SERVER_H

#include "sim/plc_memory.h"
#include "sim/wake_event.h"

#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace orvexsim {

class RtuServer {
public:
    static constexpr int MaxStation = 247;
    static constexpr int DefaultBaud = 115200;

    // Stations outside 1..247 are left out.
    explicit RtuServer(std::vector<int> stations = {1, 2});
    ~RtuServer();
    RtuServer(const RtuServer &) = delete;
    RtuServer &operator=(const RtuServer &) = delete;

    bool start(QString *error = nullptr);
    bool startOnDevice(const QString &path, QString *error = nullptr);
    // Ends the serving thread at once and closes the line; start may follow.
    void stop();
    bool isRunning() const { return thread_.joinable(); }

    // The host's end after start(), -1 otherwise.
    int hostFd() const;
    // The served end's path: the pty slave after start(), the device after
    // startOnDevice().
    QString linePath() const { return linePath_; }

    // The station's memory. For a station that is not on the line this is a
    // spare memory that no request reaches (never a dangling reference).
    PlcMemory &memory(int station);
    bool hasStation(int station) const;
    std::vector<int> stations() const;

    void setSilent(int station, bool silent);
    bool isSilent(int station) const;

    // Requests a station took: answered ones (exceptions included) and each
    // broadcast write once. A request is counted before its reply leaves and
    // after its effect is in memory, so a host that has the reply, or sees
    // the count grow after a broadcast, finds the change in memory().
    quint64 requestsServed() const;

    // Line speed for startOnDevice (a pty ignores it); default 115200.
    void setBaudRate(int baud) { baud_ = baud; }

private:
    struct Station {
        PlcMemory memory;
        std::atomic<bool> silent{false};
    };

    bool serve(int lineFd, QString *error);
    void run();
    void dispatch(const quint8 *request, int length);
    void waitAfterHangup();
    Station *station(int id) const;

    std::array<std::unique_ptr<Station>, MaxStation + 1> stations_;
    PlcMemory spare_;
    WakeEvent wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<quint64> served_{0};
    modbus_t *ctx_ = nullptr; // replies go out through it on lineFd_
    int hostFd_ = -1;
    int lineFd_ = -1;
    QString linePath_;
    int baud_ = DefaultBaud;
};

} // namespace orvexsim

#endif // ORVEX_SIM_RTU_SERVER_H
