/*
 * Answers Modbus RTU requests as one slave through libmodbus, on a thread that start() launches
 * and the destructor ends. A read of input registers passes the refusal countdown first, then the
 * hole check, and only then reaches the register table. The countdown has no lock, so it must be
 * set before the thread runs.
 */
#include "sim/sparse_server.h"

namespace orvexsim {

namespace {
constexpr int ReadInputRegisters = 0x04;
constexpr int PollUs = 50000; // how soon the thread sees a stop
} // namespace

SparseServer::SparseServer(int station, int base, int words,
                           std::vector<std::pair<int, int>> mapped)
    : station_(station), base_(base), words_(words), mapped_(std::move(mapped))
{
}

SparseServer::~SparseServer()
{
    stop_ = true;
    // The thread uses ctx_ and map_ until it returns, so it is joined before either is freed.
    if (thread_.joinable())
        thread_.join();
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    if (map_)
        modbus_mapping_free(map_);
}

bool SparseServer::start(const std::string &device)
{
    ctx_ = modbus_new_rtu(device.c_str(), 115200, 'N', 8, 1);
    map_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0, unsigned(base_), unsigned(words_));
    if (!ctx_ || !map_ || modbus_set_slave(ctx_, station_) != 0 || modbus_connect(ctx_) != 0)
        return false;
    for (int w = 0; w < words_; ++w)
        map_->tab_input_registers[w] = uint16_t(ValueOf(w));
    // modbus_receive then gives up after 50 ms without a request, which lets run() look at stop_
    // again.
    modbus_set_indication_timeout(ctx_, 0, PollUs);
    thread_ = std::thread([this] { run(); });
    return true;
}

// Each word may lie in a different range: with [0, 4) and [4, 8) mapped, a read of words 2 to 5
// passes, while one reaching word 8 fails.
bool SparseServer::mapped(int first, int end) const
{
    for (int w = first; w < end; ++w) {
        bool in = false;
        for (const auto &m : mapped_)
            in = in || (w >= m.first && w < m.second);
        if (!in)
            return false;
    }
    return true;
}

void SparseServer::run()
{
    uint8_t q[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop_) {
        const int rc = modbus_receive(ctx_, q);
        if (rc <= 0)
            continue;
        // RTU request: station, function, address hi lo, quantity hi lo, CRC.
        const int first = (q[2] << 8 | q[3]) - base_;
        const int quantity = q[4] << 8 | q[5];
        if (q[1] == ReadInputRegisters && refuseFirst_ > 0) {
            --refuseFirst_;
            ++refusals_;
            modbus_reply_exception(ctx_, q, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        } else if (q[1] == ReadInputRegisters && !mapped(first, first + quantity)) {
            ++refusals_;
            modbus_reply_exception(ctx_, q, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        } else {
            modbus_reply(ctx_, q, rc, map_);
        }
    }
}

} // namespace orvexsim
