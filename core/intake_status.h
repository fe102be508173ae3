// Outcomes of reply intake and the result codes the host sees.
#ifndef ORVEX_CORE_INTAKE_STATUS_H
#define ORVEX_CORE_INTAKE_STATUS_H

#include <QtCore/QtGlobal>

enum IntakeStatus : qint32 {
    IntakeGood = 0,             // either path
    IntakeRejected = 1,         // matching origin: validation refused the reply
    IntakeNothing = 2,          // matching origin: nothing came although a reply was due
    IntakeWrongLength = 3,      // matching origin
    IntakeForeignGood = 4,      // foreign origin: good, not stored or a later frame
    IntakeForeignRejected = 5,
    IntakeForeignNothing = 6,
    IntakeForeignWrongLength = 7,
};

constexpr qint32 ResultRetry = 0;
constexpr qint32 ResultGood = 1;
constexpr qint32 ResultForeignGood = 100;
// The host key is added to a give-up code when it lies in 0..11, so a host
// can tell which of its request kinds failed without another lookup.
constexpr qint32 HighestCodedHostKey = 11;

// Result code of an intake status; hostKey is the key of the failed request.
constexpr qint32 ResultCodeOf(qint32 status, qint32 hostKey)
{
    if (status == IntakeGood)
        return ResultGood;
    if (status == IntakeForeignGood)
        return ResultForeignGood;
    const qint32 k = (hostKey >= 0 && hostKey <= HighestCodedHostKey) ? hostKey : 0;
    // 1, 2, 3 give 11, 41, 71; 5, 6, 7 give 111, 141, 171 (before k).
    const qint32 base = status < IntakeForeignGood ? 10 + 30 * (status - 1)
                                                   : 110 + 30 * (status - IntakeForeignRejected);
    return base + 1 + k;
}

constexpr bool IsGoodResult(qint32 code) { return code == ResultGood || code == ResultForeignGood; }

#endif // ORVEX_CORE_INTAKE_STATUS_H
