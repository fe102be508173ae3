// One driver instance per fuzzing process, brought back to the state of a new
// one after every input.
//
// Constructing a driver zeroes and frees a register image of some 150 KB, and
// that, under AddressSanitizer, cost more than the calls an input makes. The
// reset leaves every member as the constructor makes it, so an input behaves
// exactly as on a fresh instance and a crash replays from its input alone.
// It runs at the end of each input, so that libFuzzer sees as many frees as
// allocations in an input and does not run it a second time looking for a
// leak.
#ifndef ORVEX_FUZZ_REUSED_DRIVER_H
#define ORVEX_FUZZ_REUSED_DRIVER_H

#include "core/driver.h"

#include <cstring>

namespace fuzz {

inline void ResetDriver(Orvex &d)
{
    d.SetComInfo(nullptr);
    d.RegistCallBackFuncIntf(nullptr, 0);
    // The lists keep their storage for the next input (an input that needs
    // more than any before it is the only one that allocates without
    // freeing); the index frees its own, within the input that made it.
    d.ReadList().clear();
    d.WriteQueue().clear();
    d.OnceReadQueue().clear();
    d.sendQueue.clear();
    d.stationCells.clear();
    d.cellIndex.clear();
    d.result = VarItem();
    d.requestSource = SourceNone;
    d.writeTurns = 0;
    d.onceTurns = 0;
    d.scanCounter.store(0);
    d.faultFlag.store(false);
    d.loopInUse.store(false);
    std::memset(static_cast<void *>(&d.image), 0, sizeof d.image);
}

// The process's driver, as a new one. Hand it back with ResetDriver when the
// input is done.
inline Orvex &ReusedDriver()
{
    static Orvex *const driver = new Orvex(); // lives until the process ends
    return *driver;
}

// Holds the process's driver for one input.
class DriverForInput {
public:
    DriverForInput() : driver_(ReusedDriver()) {}
    ~DriverForInput() { ResetDriver(driver_); }
    DriverForInput(const DriverForInput &) = delete;
    DriverForInput &operator=(const DriverForInput &) = delete;
    Orvex &operator*() const { return driver_; }

private:
    Orvex &driver_;
};

} // namespace fuzz

#endif // ORVEX_FUZZ_REUSED_DRIVER_H
