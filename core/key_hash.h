// Hashing of the driver's small keys of integer fields (station cells,
// waiting one-shot reads). The fields are combined the way Qt 6 combines
// several values, written out so that Qt 5.15, which lacks the helper for it,
// builds the same key types.
#ifndef ORVEX_CORE_KEY_HASH_H
#define ORVEX_CORE_KEY_HASH_H

#include <QtCore/QHashFunctions>

#include <cstddef>
#include <initializer_list>

inline size_t HashFields(size_t seed, std::initializer_list<qint64> fields) noexcept
{
    for (const qint64 field : fields)
        seed ^= qHash(field) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
    return seed;
}

#endif // ORVEX_CORE_KEY_HASH_H
