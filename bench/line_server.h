// The one Modbus RTU server that every client of the line measurement talks
// to: libmodbus serving station 1 on the master end of a pseudo-terminal pair,
// on a thread of its own. The clients open the slave end by its path, the way
// each of them opens a serial port, so every rival uses its own stock open
// and read code and the line costs all of them the same.
//
// The server keeps a descriptor of the slave end open for its whole life:
// the clients come and go one after the other, and without it the master
// end would see a hang-up each time the last client closed.
#ifndef ORVEX_BENCH_LINE_SERVER_H
#define ORVEX_BENCH_LINE_SERVER_H

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace orvexbench {

class LineServer {
public:
    static constexpr int FunctionCodes = 256;
    using FunctionCounts = std::array<std::uint64_t, FunctionCodes>;

    LineServer() = default;
    ~LineServer();
    LineServer(const LineServer &) = delete;
    LineServer &operator=(const LineServer &) = delete;

    // serverCpu >= 0 pins the serving thread to that CPU.
    bool start(std::string *error, int serverCpu = -1);
    void stop();
    // The path the clients open.
    const std::string &clientPath() const { return clientPath_; }
    // Requests answered, by function code, since the last call.
    FunctionCounts takeFunctionCounts();

private:
    void serve(int serverCpu);

    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string clientPath_;
    modbus_t *ctx_ = nullptr;
    modbus_mapping_t *mapping_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::array<std::atomic<std::uint64_t>, FunctionCodes> counts_{};
};

} // namespace orvexbench

#endif // ORVEX_BENCH_LINE_SERVER_H
