// The first index a host call names.
#ifndef ORVEX_CORE_HOST_ADDRESS_H
#define ORVEX_CORE_HOST_ADDRESS_H

#include "core/orvex.h"
#include "vars/address_conversion.h"

// The index the host's address text names for the area, or -1 when it names
// none or when no settings have arrived yet: the host's reads and writes then
// return 0 without any effect, since without settings the station mode that
// decides where values live is unknown.
inline qint32 HostStartIndex(const ComInfo *info, qint32 area, const QString &address)
{
    return info ? ConvertPlcAddress(quint32(area), address) : -1;
}

#endif // ORVEX_CORE_HOST_ADDRESS_H
