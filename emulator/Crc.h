#pragma once

#include <cstddef>
#include <cstdint>

// The checksums the instrument's firmware computes on its side.
namespace oxv_emu {

// CRC-16/ARC (polynomial 0x8005 reflected, initial 0, no final XOR): calibration-config
// block headers. Check value of "123456789" is 0xBB3D.
std::uint16_t Crc16Arc(const void* data, std::size_t length);

// The flash-page CRC of page-write commands: MSB first, generator 0x00D8 (x^16 implied),
// initial 0, no reflection, no final XOR. CRC of "abc" is 0xA218.
std::uint16_t FlashPageCrc(const void* data, std::size_t length);

// Standard reflected CRC-32 (as zlib): front-end serial-number page.
std::uint32_t Crc32(const void* data, std::size_t length);

}  // namespace oxv_emu
