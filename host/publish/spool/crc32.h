// The checksum of a journal record: CRC-32 with the reflected polynomial
// 0xEDB88320, initial value and final xor all ones (the zip and Ethernet
// check), so a record can be checked by any common tool.
#ifndef ORVEX_SPOOL_CRC32_H
#define ORVEX_SPOOL_CRC32_H

#include <cstddef>
#include <cstdint>

namespace spool {
// crc is the value of the bytes before (0 to start); the result continues it.
std::uint32_t Crc32(const void *data, std::size_t size, std::uint32_t crc = 0);
} // namespace spool

#endif // ORVEX_SPOOL_CRC32_H
