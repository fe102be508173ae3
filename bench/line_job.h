// What the report asks of one client process and what the process answers.
//
// Every client, whatever library it uses, talks to the same libmodbus server
// (station 1) over the same pseudo-terminal and does the same two exchanges:
// a read of 125 input registers (function 4, the largest read one frame may
// carry) and a write of one holding register (function 6). Each runs in a
// process of its own, so getrusage of that process is the client's whole CPU
// cost and nothing else's.
#ifndef ORVEX_BENCH_LINE_JOB_H
#define ORVEX_BENCH_LINE_JOB_H

#include "modbus/modbus_codes.h"

#include <string>
#include <utility>

namespace orvexbench {

// Orvex is the driver's loop on the host's raw pty line, where the tool keeps
// no silence; the two other Orvex variants show the host tool's QSerialPort
// line, without and with the silence it keeps on a serial port (see
// orvex_client.cpp).
enum class Rival { Orvex, OrvexSerialPort, OrvexPaced, Libmodbus, QtSerialBus };
enum class Operation { ReadRegisters, WriteRegister };

// The exchanges, as Modbus addresses on the wire. The driver reaches the same
// addresses from word index 0: its word area reads at index + 30101 and
// writes at index + 40101.
constexpr int ServerStation = 1;
constexpr int ReadAddress = int(NativeBase::WordRead);
constexpr int ReadQuantity = 125;
constexpr int WriteAddress = int(NativeBase::WordWrite);
constexpr int DriverWordIndex = 0;
constexpr int LineBaud = 115200; // a pty ignores it; every side names the same
// Wire bytes of each exchange: request + reply.
constexpr int ReadRequestBytes = 8;
constexpr int ReadReplyBytes = 5 + 2 * ReadQuantity;
constexpr int WriteRequestBytes = 8;
constexpr int WriteReplyBytes = 8;
// A reply not there after this long is a failure (a pty answers in microseconds).
constexpr int ReplyTimeoutMs = 1000;

struct ClientJob {
    Rival rival = Rival::Orvex;
    Operation operation = Operation::ReadRegisters;
    std::string port;     // the pty end the client opens as its serial port
    double seconds = 0.3; // length of the measured window
    int warmupExchanges = 50;
};

struct ClientResult {
    long long exchanges = 0; // good exchanges inside the window
    long long failures = 0;  // failed exchanges inside the window
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user + system of the whole process, inside the window
    double userSeconds = 0; // the user part of it
    std::string error;      // set when the client could not run at all
};

inline ClientResult ClientFailure(std::string error)
{
    ClientResult result;
    result.error = std::move(error);
    return result;
}

const char *RivalName(Rival rival);
const char *OperationName(Operation operation);
bool ParseRival(const std::string &text, Rival *rival);
bool ParseOperation(const std::string &text, Operation *operation);

// One line of text between the processes:
// "exchanges=.. failures=.. wall=.. cpu=.. user=.."
// or "error=<text>".
std::string FormatResult(const ClientResult &result);
ClientResult ParseResult(const std::string &line);

} // namespace orvexbench

#endif // ORVEX_BENCH_LINE_JOB_H
