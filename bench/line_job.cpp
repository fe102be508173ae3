/*
 * Translates the enums and results of a line measurement to and from the text that passes between
 * the report and its client processes. One table per enum serves both directions, so a name
 * written on a client's command line parses back to the same value. FormatResult and ParseResult
 * form a pair whose formats must change together.
 */
#include "line_job.h"

#include <cstdio>

namespace orvexbench {

namespace {

struct RivalNameRow {
    Rival rival;
    const char *name;
};
constexpr RivalNameRow RivalNames[] = {
    {Rival::Orvex, "orvex"},
    {Rival::OrvexSerialPort, "orvex-serialport"},
    {Rival::OrvexPaced, "orvex-paced"},
    {Rival::Libmodbus, "libmodbus"},
    {Rival::QtSerialBus, "qtserialbus"},
};

struct OperationNameRow {
    Operation operation;
    const char *name;
};
constexpr OperationNameRow OperationNames[] = {
    {Operation::ReadRegisters, "read"},
    {Operation::WriteRegister, "write"},
};

const char *ErrorKey = "error=";

} // namespace

// A value without a row gives "?", which ParseRival does not accept.
const char *RivalName(Rival rival)
{
    for (const auto &row : RivalNames)
        if (row.rival == rival)
            return row.name;
    return "?";
}

const char *OperationName(Operation operation)
{
    for (const auto &row : OperationNames)
        if (row.operation == operation)
            return row.name;
    return "?";
}

// The match is exact, including case. On failure *rival keeps its former value.
bool ParseRival(const std::string &text, Rival *rival)
{
    for (const auto &row : RivalNames) {
        if (text == row.name) {
            *rival = row.rival;
            return true;
        }
    }
    return false;
}

bool ParseOperation(const std::string &text, Operation *operation)
{
    for (const auto &row : OperationNames) {
        if (text == row.name) {
            *operation = row.operation;
            return true;
        }
    }
    return false;
}

std::string FormatResult(const ClientResult &result)
{
    // An error replaces the figures altogether; none of them are sent with it.
    if (!result.error.empty())
        return ErrorKey + result.error;
    char line[160];
    // Nine decimals keep the times to the nanosecond, since one exchange may cost only
    // microseconds.
    std::snprintf(line, sizeof line, "exchanges=%lld failures=%lld wall=%.9f cpu=%.9f user=%.9f",
                  result.exchanges, result.failures, result.wallSeconds, result.cpuSeconds,
                  result.userSeconds);
    return line;
}

ClientResult ParseResult(const std::string &line)
{
    ClientResult result;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (line.rfind(ErrorKey, 0) == 0) {
        result.error = line.substr(std::char_traits<char>::length(ErrorKey));
        return result;
    }
    // All five fields must convert. An empty line fails too, as sscanf then returns EOF. Fields
    // read before a failure stay set, so callers have to look at error first.
    if (std::sscanf(line.c_str(), "exchanges=%lld failures=%lld wall=%lf cpu=%lf user=%lf",
                    &result.exchanges, &result.failures, &result.wallSeconds, &result.cpuSeconds,
                    &result.userSeconds) != 5)
        result.error = "unreadable client answer: " + line;
    return result;
}

} // namespace orvexbench
