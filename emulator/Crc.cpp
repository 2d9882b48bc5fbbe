/*
 * Computes three checksums one bit at a time, without tables. Each function feeds in a byte, then
 * shifts eight times and folds in the generator whenever a set bit falls out; the two reflected
 * forms shift right, the page CRC shifts left.
 */
#include "emulator/Crc.h"

namespace oxv_emu {
namespace {

// Bit-serial reference forms: the device side favours obviously-right over fast, and the
// tables of the library are then checked against something independent.
constexpr std::uint16_t kArcPolyReflected = 0xA001;  // 0x8005 bit-reversed
constexpr std::uint16_t kPageGenerator = 0x00D8;
constexpr std::uint32_t kCrc32PolyReflected = 0xEDB88320u;

}  // namespace

std::uint16_t Crc16Arc(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // A single byte 0x01 ends as 0xC0C1.
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ kArcPolyReflected)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::uint16_t FlashPageCrc(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // The byte enters at the top because this form shifts left: a single 0x01 reaches 0x8000
        // after seven shifts, and the eighth leaves 0x00D8.
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ kPageGenerator)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::uint32_t Crc32(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Starting from all ones makes leading zero bytes count; empty input gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ kCrc32PolyReflected : crc >> 1;
        }
    }
    return ~crc;
}

}  // namespace oxv_emu
