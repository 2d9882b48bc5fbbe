#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "oxv/Types.h"

namespace OXV_API {

// A firmware image for the USB controller's boot loader, checked in full before a single byte
// goes to the device. Layout (little-endian): "CY", a control byte (bit 0 clear: executable
// code), the type 0xB0 (normal firmware with checksum), sections of {length in 32-bit words,
// load address, data}, a terminating section {0, entry address}, and the wrapping 32-bit sum of
// all data words.
struct Fx3BootImage {
    struct Section {
        std::uint32_t address = 0;
        std::size_t offset = 0;  // of the section's data in `bytes`
        std::size_t length = 0;  // bytes, a multiple of 4
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Section> sections;
    std::uint32_t entryAddress = 0;

    // Largest section the boot loader takes, and largest image file read at all (the
    // controller's RAM is far smaller; a bigger file is not an image).
    static constexpr std::size_t kMaxSectionBytes = 1000000;
    static constexpr std::uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;

    // 0, 3013 "Failed to read file" for a malformed image (signature, control byte, type, a
    // section outside the file or too long, an address range beyond 32 bits, no terminating
    // section or checksum), 3005 "CRC Error" for a checksum that does not match.
    static ReturnStatus Parse(std::vector<std::uint8_t> bytes, Fx3BootImage& image);
    // Reads and parses a file: 3003 "Opening File" when it cannot be opened or is not a
    // regular file (never blocking on a FIFO), else as Parse (a file larger than
    // kMaxFileBytes or one that cannot be read whole is 3013).
    static ReturnStatus Load(const char* path, Fx3BootImage& image);
};

}  // namespace OXV_API
