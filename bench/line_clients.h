// The three masters measured on the line, each in its stock form.
#ifndef ORVEX_BENCH_LINE_CLIENTS_H
#define ORVEX_BENCH_LINE_CLIENTS_H

#include "line_job.h"

namespace orvexbench {

// libmodbus's own RTU client: modbus_read_input_registers and
// modbus_write_register on a context opened with modbus_connect.
ClientResult RunLibmodbusClient(const ClientJob &job);

// Qt SerialBus's QModbusRtuSerialClient driven by its event loop, one request
// at a time (the next is sent when the previous reply has finished). Needs
// the QCoreApplication of the process.
ClientResult RunQtSerialBusClient(const ClientJob &job);

// The driver's exchange loop as orvex-host runs it, in the variant job.rival
// names.
ClientResult RunOrvexClient(const ClientJob &job);

} // namespace orvexbench

#endif // ORVEX_BENCH_LINE_CLIENTS_H
