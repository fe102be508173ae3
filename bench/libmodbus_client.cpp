// libmodbus as a plain user writes it. libmodbus keeps no inter-frame silence
// of its own in RTU mode (it sends as soon as it is asked to and reads the
// reply by the lengths the function code implies), so its silence is 0.
#include "line_clients.h"
#include "measure_window.h"
#include "units/time_units.h"

#include <modbus.h>

#include <cerrno>
#include <cstdint>

namespace orvexbench {

namespace {

constexpr int DataBits = 8;
constexpr int StopBits = 1;
constexpr char NoParity = 'N';
constexpr uint32_t MicrosecondsPerMillisecond = uint32_t(MicrosecondsPerMs);

} // namespace

ClientResult RunLibmodbusClient(const ClientJob &job)
{
    modbus_t *ctx = modbus_new_rtu(job.port.c_str(), LineBaud, NoParity, DataBits, StopBits);
    if (!ctx)
        return ClientFailure("modbus_new_rtu failed");
    modbus_set_slave(ctx, ServerStation);
    modbus_set_response_timeout(ctx, 0, ReplyTimeoutMs * MicrosecondsPerMillisecond);
    if (modbus_connect(ctx) != 0) {
        ClientResult failed =
            ClientFailure(std::string("modbus_connect: ") + modbus_strerror(errno));
        modbus_free(ctx);
        return failed;
    }

    uint16_t registers[ReadQuantity] = {};
    uint16_t value = 0;
    ClientResult result;
    if (job.operation == Operation::ReadRegisters) {
        result = MeasureBlockingExchanges(job, [&] {
            return modbus_read_input_registers(ctx, ReadAddress, ReadQuantity, registers) ==
                   ReadQuantity;
        });
    } else {
        result = MeasureBlockingExchanges(
            job, [&] { return modbus_write_register(ctx, WriteAddress, ++value) == 1; });
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return result;
}

} // namespace orvexbench
