/*
 * Computes the checksum a byte at a time from a table built on the first call and shared by later
 * ones.
 */
#include "publish/spool/crc32.h"

#include <array>

namespace {

constexpr std::uint32_t Polynomial = 0xEDB88320u;

std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? Polynomial ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

} // namespace

std::uint32_t spool::Crc32(const void *data, std::size_t size, std::uint32_t crc)
{
    static const std::array<std::uint32_t, 256> table = MakeTable();
    const auto *bytes = static_cast<const unsigned char *>(data);
    // Undoes the final inversion of the value passed in, so a second call continues the first; a
    // start of 0 becomes all ones.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}
