// Outcomes of reply intake and the result codes the host sees.
#ifndef ORVEX_CORE_INTAKE_STATUS_H
#define ORVEX_CORE_INTAKE_STATUS_H

#include "orvex.h"

using orvex::IsGoodResult;
using orvex::ResultForeignGood;
using orvex::ResultGood;
using orvex::ResultRetry;

enum IntakeStatus : qint32 {
    IntakeGood = 0,        // either path
    IntakeRejected = 1,    // matching origin: validation refused the reply
    IntakeNothing = 2,     // matching origin: nothing came although a reply was due
    IntakeWrongLength = 3, // matching origin
    IntakeForeignGood = 4, // foreign origin: good, not stored or a later frame
    IntakeForeignRejected = 5,
    IntakeForeignNothing = 6,
    IntakeForeignWrongLength = 7,
};

// The host key is added to a give-up code when it lies in 0..11, so a host
// can tell which of its request kinds failed without another lookup.
constexpr qint32 HighestCodedHostKey = orvex::GiveUpKeySpan - 1;

// The code of each intake status, in the order of the enumeration; a give-up
// code is the first of its range.
constexpr qint32 CodeOfStatus[] = {
    ResultGood,                     // IntakeGood
    orvex::GiveUpRejected,          // IntakeRejected
    orvex::GiveUpNothing,           // IntakeNothing
    orvex::GiveUpWrongLength,       // IntakeWrongLength
    ResultForeignGood,              // IntakeForeignGood
    orvex::GiveUpForeignRejected,   // IntakeForeignRejected
    orvex::GiveUpForeignNothing,    // IntakeForeignNothing
    orvex::GiveUpForeignWrongLength // IntakeForeignWrongLength
};

// Result code of an intake status; hostKey is the key of the failed request.
constexpr qint32 ResultCodeOf(qint32 status, qint32 hostKey)
{
    const qint32 code = CodeOfStatus[status];
    if (IsGoodResult(code))
        return code;
    return code + ((hostKey >= 0 && hostKey <= HighestCodedHostKey) ? hostKey : 0);
}

#endif // ORVEX_CORE_INTAKE_STATUS_H
