#pragma once

#include <array>
#include <cstdint>

namespace OXV_API {

// CRC-32 as zlib and ISO-HDLC define it (reflected polynomial 0xEDB88320). It guards every
// record the library keeps in the instrument's flash, so it must match what other tools compute.
class Checksum {
public:
    // Entry i: i shifted right eight times, XORing the polynomial after each shift that drops a
    // set bit.
    static const std::array<uint32_t, 256> CRC32LookupTable;

    // CRC-32 of `length` bytes continuing from `previousCRC` (0 to start). Feeding the result of
    // one block as `previousCRC` of the next gives the CRC of the blocks joined; a length of 0
    // returns `previousCRC`.
    static uint32_t ComputeCRC32(unsigned length, const void* data, unsigned previousCRC);

    // True when "This is a test" gives 0xC07A9F32 in one call and byte by byte.
    static bool UnitTest();
};

}  // namespace OXV_API
