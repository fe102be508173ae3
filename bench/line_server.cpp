#include "line_server.h"

#include "cpu_pinning.h"
#include "line_job.h"

#include <modbus.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace orvexbench {

namespace {

// The whole 16-bit address space of both register tables: the reads start at
// 30101 and the writes at 40101.
constexpr int RegisterTableSize = 65536;
constexpr int PathCapacity = 128;
constexpr char NoParity = 'N';
constexpr int DataBits = 8;
constexpr int StopBits = 1;
// libmodbus sleeps its response timeout before it answers "illegal data
// value" and flushes; kept short so a mistaken request cannot stall the run.
constexpr uint32_t ServerResponseTimeoutUs = 2000;
// modbus_receive returns this often, so the thread sees the stop request.
constexpr uint32_t IndicationTimeoutUs = 100000;

} // namespace

LineServer::~LineServer()
{
    stop();
}

bool LineServer::start(std::string *error, int serverCpu)
{
    char path[PathCapacity] = {};
    if (openpty(&masterFd_, &slaveFd_, path, nullptr, nullptr) != 0) {
        *error = "openpty failed";
        return false;
    }
    clientPath_ = path;
    termios tio{};
    tcgetattr(masterFd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(masterFd_, TCSANOW, &tio);

    // The device name is never opened: the context is handed the master end.
    ctx_ = modbus_new_rtu(path, LineBaud, NoParity, DataBits, StopBits);
    mapping_ = modbus_mapping_new(0, 0, RegisterTableSize, RegisterTableSize);
    if (!ctx_ || !mapping_) {
        *error = "libmodbus context or mapping failed";
        return false;
    }
    for (int i = 0; i < RegisterTableSize; ++i)
        mapping_->tab_input_registers[i] = uint16_t(i);
    modbus_set_slave(ctx_, ServerStation);
    modbus_set_socket(ctx_, masterFd_);
    modbus_set_response_timeout(ctx_, 0, ServerResponseTimeoutUs);
    modbus_set_indication_timeout(ctx_, 0, IndicationTimeoutUs);
    thread_ = std::thread([this, serverCpu] { serve(serverCpu); });
    return true;
}

void LineServer::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (ctx_) {
        modbus_free(ctx_); // the context never connected: it closes nothing
        ctx_ = nullptr;
    }
    if (mapping_) {
        modbus_mapping_free(mapping_);
        mapping_ = nullptr;
    }
    for (int *fd : {&masterFd_, &slaveFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

LineServer::FunctionCounts LineServer::takeFunctionCounts()
{
    FunctionCounts taken{};
    for (int i = 0; i < FunctionCodes; ++i)
        taken[size_t(i)] = counts_[size_t(i)].exchange(0);
    return taken;
}

void LineServer::serve(int serverCpu)
{
    if (serverCpu >= 0)
        PinCallingThread(serverCpu);
    uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stopping_) {
        const int length = modbus_receive(ctx_, request);
        if (length <= 0)
            continue; // timeout, or a frame libmodbus rejected and flushed
        ++counts_[request[RtuField::Function]];
        modbus_reply(ctx_, request, length, mapping_);
    }
}

} // namespace orvexbench
