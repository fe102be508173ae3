// Copy rules of the shared records beyond plain copying.
#ifndef ORVEX_CORE_RECORDS_H
#define ORVEX_CORE_RECORDS_H

#include "orvex.h"

// Result-record assignment: the retired entry's integers and strings go into
// the result record, its value bytes do not. The result record never carries
// value bytes, so a host cannot mistake a write's value for a read result.
inline void AssignResult(VarItem &result, const VarItem &entry)
{
    result = entry;
    result.value = QByteArray();
}

#endif // ORVEX_CORE_RECORDS_H
