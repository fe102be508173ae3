// A station whose input registers exist only in some ranges, as many devices
// keep them: a libmodbus RTU server that answers exception 2 (illegal data
// address) to any read of input registers that touches a hole, and serves
// the rest from its own table. Input register a holds ValueOf(a - base).
#ifndef ORVEX_SIM_SPARSE_SERVER_H
#define ORVEX_SIM_SPARSE_SERVER_H

#include <modbus.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvexsim {

class SparseServer {
public:
    // mapped: the word ranges [first, end) that exist, counted from base.
    SparseServer(int station, int base, int words, std::vector<std::pair<int, int>> mapped);
    ~SparseServer();
    SparseServer(const SparseServer &) = delete;
    SparseServer &operator=(const SparseServer &) = delete;

    // Answers the first n reads of input registers with exception 3
    // (illegal data value), mapped or not, as a device still starting up
    // does; call before start().
    void refuseFirstReads(int n) { refuseFirst_ = n; }
    // Serves the device (a pty end) on a thread of its own until destroyed.
    bool start(const std::string &device);
    int refusals() const { return refusals_.load(); }

    static int ValueOf(int word) { return 1000 + word; }

private:
    bool mapped(int first, int end) const;
    void run();

    int station_;
    int base_;
    int words_;
    std::vector<std::pair<int, int>> mapped_;
    std::atomic<bool> stop_{false};
    std::atomic<int> refusals_{0};
    int refuseFirst_ = 0;
    std::thread thread_;
    modbus_t *ctx_ = nullptr;
    modbus_mapping_t *map_ = nullptr;
};

} // namespace orvexsim

#endif // ORVEX_SIM_SPARSE_SERVER_H
