// How long characters and silences last on a serial line of a given speed
// and framing, in nanoseconds.
//
// A character is 1 start bit, 8 data bits, an optional parity bit and 1 or 2
// stop bits: 10 bits for 8N1, 11 for 8E1, 8O1 and 8N2, 12 for 8E2. At 19 200
// baud, 8E1, one character is 11 / 19 200 s = 572.9 us.
//
// The two silences that frame Modbus RTU follow Modbus over Serial Line V1.02,
// 2.5.1.1: a frame ends after 3.5 characters of silence, and a frame with a
// gap of more than 1.5 characters inside it is broken. Above 19 200 baud the
// character times get so short that the standard fixes them at 1.750 ms and
// 0.750 ms instead, which is also what keeps a host that writes its request
// in pieces from being cut off at 115 200 baud (1.5 characters there is only
// 130 us).
#ifndef ORVEX_SIM_LINE_TIMING_H
#define ORVEX_SIM_LINE_TIMING_H

#include <QString>

#include <cstdint>

namespace orvexsim {

enum class Parity : char { None = 'N', Even = 'E', Odd = 'O' };

struct LineTiming {
    static constexpr int DefaultBaud = 19200;

    int baud = DefaultBaud;
    Parity parity = Parity::None;
    int stopBits = 1;

    int bitsPerCharacter() const;
    // One character on the wire.
    std::int64_t characterNs() const;
    // Of count characters, back to back.
    std::int64_t charactersNs(std::int64_t count) const;
    // The silence that ends a frame (t3.5).
    std::int64_t frameEndSilenceNs() const;
    // The longest gap a frame may have inside it (t1.5).
    std::int64_t innerGapLimitNs() const;
    // Whether the settings describe a line (baud above 0, 1 or 2 stop bits).
    bool valid() const;
};

// The time one request and its reply keep a line busy: both frames
// character by character, the silence that ends each, and the station's
// turnaround between the request's end and the reply's start.
std::int64_t ExchangeWireNs(const LineTiming &timing, int requestBytes, int replyBytes,
                            std::int64_t turnaroundNs);

// Parity from its letter (N, E or O, either case); false for anything else.
bool ParseParity(const QString &text, Parity *parity);

} // namespace orvexsim

#endif // ORVEX_SIM_LINE_TIMING_H
