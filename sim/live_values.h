// Makes the demo stations' memory move, so a host sees values change.
//
// Each tick() (call it e.g. every 100 ms) advances one step:
//
// station 1
//   word 0        counter: +1 per tick, wraps at 65536
//   word 1        ramp: 0, 10, ..., 1000, 990, ..., 0 (100 ticks up, 100 down)
//   words 2-3     sine-like float32, amplitude 100, one period per 64 ticks;
//                 word 2 holds the low 16 bits of the float, word 3 the high
//                 16 bits, so the four value bytes the driver hands out (low
//                 byte first per word) are the float's little-endian bytes
//   area 0 bits 0..7   toggling: bit k is bit k of the tick count (bit 0
//                      flips every tick, bit 7 every 128 ticks)
//   area 2 bits 0..3   running light: exactly one of the four set, moving
//                      up one place per tick
// station 2
//   word 0        second counter: +1 every tenth tick, wraps at 65536
//   word 1        temperature-like int16 in tenths of a degree: 150 + 200 sin,
//                 one period per 128 ticks (-5.0 to 35.0, so negative too)
//
// A station the server does not have is left out.
#ifndef ORVEX_SIM_LIVE_VALUES_H
#define ORVEX_SIM_LIVE_VALUES_H

#include <QtCore/QtGlobal>

namespace orvexsim {

class RtuServer;

class LiveValues {
public:
    explicit LiveValues(RtuServer &server);
    void tick();
    quint64 ticks() const { return ticks_; }

private:
    void tickStation1();
    void tickStation2();

    RtuServer &server_;
    quint64 ticks_ = 0;
};

} // namespace orvexsim

#endif // ORVEX_SIM_LIVE_VALUES_H
