// Handing a finished request to the send queue.
#include "core/driver.h"

#include "core/settings_access.h"

// The append is the last step that can fail for lack of memory: until it has
// succeeded, the send queue and the exchange counts are exactly as they were,
// so a builder that throws leaves no trace. Each exchange is one frame, and
// none of it has been answered yet.
void Orvex::QueueFrame(CommFrame &&frame)
{
    sendQueue.append(std::move(frame));
    if (ComInfo *info = Settings()) {
        Store(info->framesInExchange, 1);
        Store(info->framesAnswered, 0);
    }
}
