// Time a Modbus RTU exchange occupies the wire, as a lower bound: every
// character is 11 bits (start, 8 data, parity or a second stop, stop) and each
// frame is closed by a silence of 3.5 characters, which Modbus over Serial
// Line V1.02, 2.5.1.1 fixes at 1.750 ms above 19 200 baud. The slave's own
// turnaround is left out: it is the PLC's, not the master's.
#ifndef ORVEX_BENCH_WIRE_TIME_H
#define ORVEX_BENCH_WIRE_TIME_H

namespace orvexbench {

constexpr double BitsPerCharacter = 11.0;
constexpr double SilenceCharacters = 3.5;
constexpr int FixedSilenceAboveBaud = 19200;
constexpr double FixedSilenceSeconds = 0.00175;

// t3.5: 38.5 / baud up to 19 200 baud, 1.75 ms above.
inline double SilenceSeconds(int baud)
{
    if (baud > FixedSilenceAboveBaud)
        return FixedSilenceSeconds;
    return SilenceCharacters * BitsPerCharacter / baud;
}

// T = (request + reply bytes) x 11 / baud + 2 x t3.5: one silence closes the
// request, one the reply.
inline double ExchangeWireSeconds(long long requestBytes, long long replyBytes, int baud)
{
    return double(requestBytes + replyBytes) * BitsPerCharacter / baud + 2.0 * SilenceSeconds(baud);
}

} // namespace orvexbench

#endif // ORVEX_BENCH_WIRE_TIME_H
