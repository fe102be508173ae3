// HTTP request bytes as a client sends them, through the web view's framing
// guard (the part that judges every byte before Qt's server buffers it).
//
// Any bytes must be judged without a fault, and the judgement may not depend
// on how the bytes were cut into reads: the input fed whole and fed in pieces
// (sizes drawn from its first byte) must end in the same phase, with the same
// number of requests completed and the same refusal. A refusal is always one
// of the statuses the guard answers with.
#include "fuzz_check.h"

#include "views/web/request_framing.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t stride = size_t(data[0] % 29) + 1;
    const auto *bytes = reinterpret_cast<const char *>(data + 1);
    const qint64 length = qint64(size - 1);

    web::RequestFraming whole;
    whole.feed(bytes, length);

    web::RequestFraming pieces;
    for (qint64 at = 0; at < length; at += qint64(stride))
        pieces.feed(bytes + at, std::min<qint64>(qint64(stride), length - at));

    FUZZ_CHECK(whole.phase() == pieces.phase());
    FUZZ_CHECK(whole.completed() == pieces.completed());
    FUZZ_CHECK(whole.status() == pieces.status());
    if (whole.phase() == web::RequestFraming::Phase::Refused) {
        const int s = whole.status();
        FUZZ_CHECK(s == 400 || s == 413 || s == 431);
        FUZZ_CHECK(!whole.reason().isEmpty());
    }
    // Every completed request took at least "A B HTTP/1.\n\n".
    FUZZ_CHECK(whole.completed() * 13 <= length);
    return 0;
}
