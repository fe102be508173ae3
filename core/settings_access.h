// Access to the fields of the host's ComInfo record.
//
// The record is read at every use and a few fields are written by the driver
// from more than one thread (the scan-complete flag from the communication
// thread and from a list rebuild on any host thread). Plain int accesses from
// several threads would be a data race, so every driver access to a field
// goes through these relaxed atomic operations on the host's own storage.
#ifndef ORVEX_CORE_SETTINGS_ACCESS_H
#define ORVEX_CORE_SETTINGS_ACCESS_H

#include <QtCore/QtGlobal>

inline qint32 Load(const qint32 &field)
{
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

inline void Store(qint32 &field, qint32 value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

#endif // ORVEX_CORE_SETTINGS_ACCESS_H
