/*
 * Turns a driver frame into the request a transport sends, its size kept within the bytes held.
 */
#include "transport/transport.h"

TransportRequest RequestOf(const CommFrame &frame)
{
    TransportRequest r;
    r.bytes = frame.request; // shared, not copied
    r.size = qBound(0, frame.requestLength, int(frame.request.size()));
    r.expectedLength = frame.expectedReplyLength;
    // Points into the frame, which must outlive the request.
    r.item = &frame.item;
    return r;
}
