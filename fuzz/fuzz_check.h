// Invariant checks of the fuzz targets.
//
// A broken invariant aborts, so that libFuzzer (and the seed replay) stores
// the input and reports it like a sanitizer finding.
#ifndef ORVEX_FUZZ_FUZZ_CHECK_H
#define ORVEX_FUZZ_FUZZ_CHECK_H

#include "core/driver.h"

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "broken invariant: %s (%s:%d)\n", #condition, __FILE__,           \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzz {

// Every entry point takes its locks and releases them within the call: a
// lock still held afterwards would stall the next caller for ever.
inline bool LocksFree(Orvex &driver)
{
    if (!driver.listLock.tryLock())
        return false;
    driver.listLock.unlock();
    if (!driver.imageLock.tryLock())
        return false;
    driver.imageLock.unlock();
    return true;
}

} // namespace fuzz

#endif // ORVEX_FUZZ_FUZZ_CHECK_H
