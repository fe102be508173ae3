// orvex-line-client: one measured client process of the line benchmark.
//   orvex-line-client RIVAL OPERATION PORT SECONDS WARMUP
// RIVAL is orvex, orvex-serialport, orvex-paced, libmodbus or qtserialbus; OPERATION read or write.
// Prints one result line (see line_job.h) and exits 0, or 1 when it could not run.
#include "line_clients.h"

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

enum Argument { Program, RivalArg, OperationArg, PortArg, SecondsArg, WarmupArg, ArgumentCount };

} // namespace

int main(int argc, char **argv)
{
    using namespace orvexbench;
    QCoreApplication app(argc, argv);
    ClientJob job;
    if (argc != ArgumentCount || !ParseRival(argv[RivalArg], &job.rival) ||
        !ParseOperation(argv[OperationArg], &job.operation)) {
        std::fprintf(stderr, "usage: %s RIVAL read|write PORT SECONDS WARMUP\n", argv[Program]);
        return 2;
    }
    job.port = argv[PortArg];
    job.seconds = std::atof(argv[SecondsArg]);
    job.warmupExchanges = std::atoi(argv[WarmupArg]);

    ClientResult result;
    switch (job.rival) {
    case Rival::Orvex:
    case Rival::OrvexSerialPort:
    case Rival::OrvexPaced:
        result = RunOrvexClient(job);
        break;
    case Rival::Libmodbus:
        result = RunLibmodbusClient(job);
        break;
    case Rival::QtSerialBus:
        result = RunQtSerialBusClient(job);
        break;
    }
    std::printf("%s\n", FormatResult(result).c_str());
    return result.error.empty() ? 0 : 1;
}
