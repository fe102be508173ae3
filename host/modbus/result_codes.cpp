/*
 * Turns the integer code of a request's outcome into a kind, a reason, an origin and a host key,
 * and from those into words. ClassifyResult does the decoding; DescribeResult calls it and takes
 * the wording of a give-up from GiveUpReasonText. Everything follows from the argument, so no
 * state is shared and no order of calls is needed.
 */
#include "modbus/result_codes.h"

namespace {

constexpr int CodeRetry = 0;
constexpr int CodeGood = 1;
constexpr int CodeGoodForeign = 100;
constexpr int ForeignOffset = 100;
constexpr int HostKeySpan = 12; // k runs from 0 to 11

struct GiveUpBase {
    int first;
    GiveUpReason reason;
};
constexpr GiveUpBase GiveUpBases[] = {
    {11, GiveUpReason::Rejected},
    {41, GiveUpReason::NothingReceived},
    {71, GiveUpReason::WrongLength},
};

} // namespace

ResultMeaning ClassifyResult(int code)
{
    ResultMeaning m;
    if (code == CodeRetry) {
        m.kind = ResultClass::Retry;
        return m;
    }
    if (code == CodeGood || code == CodeGoodForeign) {
        m.kind = ResultClass::Good;
        m.foreignOrigin = code == CodeGoodForeign;
        return m;
    }
    for (const bool foreign : {false, true}) {
        for (const GiveUpBase &base : GiveUpBases) {
            // Each range is half-open and twelve codes wide: 147 is tried against 141 to 152,
            // which gives NothingReceived, foreign origin and host key 6. Bases closer than twelve
            // apart would overlap, and the first match would win.
            const int first = base.first + (foreign ? ForeignOffset : 0);
            if (code >= first && code < first + HostKeySpan) {
                m.kind = ResultClass::GivenUp;
                m.reason = base.reason;
                m.foreignOrigin = foreign;
                m.hostKey = code - first;
                return m;
            }
        }
    }
    // No range matched, as with 23 or a negative code, so the defaults stand: kind Unknown, reason
    // None.
    return m;
}

QString GiveUpReasonText(GiveUpReason reason)
{
    switch (reason) {
    case GiveUpReason::Rejected:
        return QStringLiteral("reply rejected");
    case GiveUpReason::NothingReceived:
        return QStringLiteral("nothing received");
    case GiveUpReason::WrongLength:
        return QStringLiteral("wrong reply length");
    case GiveUpReason::None:
        break;
    }
    return QString();
}

QString DescribeResult(int code)
{
    const ResultMeaning m = ClassifyResult(code);
    switch (m.kind) {
    case ResultClass::Retry:
        return QStringLiteral("failed, will retry (0)");
    case ResultClass::Good:
        return QStringLiteral("good (%1)").arg(code);
    case ResultClass::GivenUp:
        return QStringLiteral("given up: %1 (%2)").arg(GiveUpReasonText(m.reason)).arg(code);
    case ResultClass::Unknown:
        break;
    }
    return QStringLiteral("unknown result code %1").arg(code);
}
