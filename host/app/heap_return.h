// Handing freed heap back to the system. A snapshot of a large plant is
// built, turned into text and payloads and let go once a second: tens of
// megabytes of short-lived buffers. Left to itself, the C library raises
// its mmap threshold to the size of the largest buffer freed (up to 32 MB)
// and its trim threshold to twice that, so those buffers come from the heap
// from then on, and the heap keeps every page they ever touched.
#ifndef ORVEX_HOST_APP_HEAP_RETURN_H
#define ORVEX_HOST_APP_HEAP_RETURN_H

// Fixed thresholds: a buffer above a megabyte is mapped on its own and
// unmapped when freed, and a heap whose free top passes a few megabytes
// gives it back. Set once a run is under way (the load and the plan are
// quicker with the library's own, and their buffers are let go by then).
void FixHeapThresholds();

#endif // ORVEX_HOST_APP_HEAP_RETURN_H
