/*
 * Computes the CRC-32 one byte at a time from a 256-entry table that is built at compile time, so
 * it is ready before any code runs.
 */
#include "shared/Checksum.h"

#include <cstring>

namespace OXV_API {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

}  // namespace

const std::array<uint32_t, 256> Checksum::CRC32LookupTable = MakeTable();

uint32_t Checksum::ComputeCRC32(unsigned length, const void* data, unsigned previousCRC) {
    if (length == 0) {
        return previousCRC;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The complement undoes the one applied on return, which is what lets calls chain. A first
    // call with 0 starts the register at 0xFFFFFFFF.
    uint32_t reg = ~static_cast<uint32_t>(previousCRC);
    for (unsigned i = 0; i < length; ++i) {
        reg = (reg >> 8) ^ CRC32LookupTable[(reg ^ bytes[i]) & 0xFFu];
    }
    return ~reg;
}

bool Checksum::UnitTest() {
    static const char kText[] = "This is a test";
    // Leaves out the terminating zero, so 14 bytes are summed.
    constexpr unsigned kLength = sizeof(kText) - 1;
    constexpr uint32_t kExpected = 0xC07A9F32u;
    const uint32_t whole = ComputeCRC32(kLength, kText, 0);
    uint32_t chained = 0;
    for (unsigned i = 0; i < kLength; ++i) {
        chained = ComputeCRC32(1, kText + i, chained);
    }
    return whole == kExpected && chained == kExpected;
}

}  // namespace OXV_API
