#include "app/heap_return.h"

#include <malloc.h>

namespace {

constexpr int MmapThresholdBytes = 1 << 20;
constexpr int TrimThresholdBytes = 4 << 20;

} // namespace

// Setting either turns the library's own moving of both off.
void FixHeapThresholds()
{
    mallopt(M_MMAP_THRESHOLD, MmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, TrimThresholdBytes);
}
