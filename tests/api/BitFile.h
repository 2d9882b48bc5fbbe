#pragma once

// A Xilinx bit file for the front end's programming path, built byte by byte from the header
// layout (2-byte first field, keys "a" to "d" with 2-byte lengths, key "e" with the 4-byte
// data length, all big-endian), so that tests do not read it back with the library's decoder.

#include <cstdint>
#include <cstring>
#include <vector>

namespace capi_test {

// `lengthDelta` makes the stated data length disagree with the data that follow.
inline std::vector<std::uint8_t> BitFile(const std::vector<std::uint8_t>& data, std::int64_t lengthDelta = 0) {
    static const char* const kFields[] = {"top_level;UserID=0XFFFFFFFF", "7a100tfgg484", "2026/12/17", "05:00:00"};
    std::vector<std::uint8_t> f(1024 + data.size(), 0);
    std::size_t at = 0;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int s = 8 * (bytes - 1); s >= 0; s -= 8) f[at++] = static_cast<std::uint8_t>(v >> s);
    };
    const std::uint8_t first[] = {0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00};
    put(sizeof first, 2);
    for (std::uint8_t b : first) f[at++] = b;
    put(1, 2);
    for (int k = 0; k < 4; ++k) {
        f[at++] = static_cast<std::uint8_t>('a' + k);
        const std::size_t n = std::strlen(kFields[k]) + 1;
        put(static_cast<std::uint32_t>(n), 2);
        std::memcpy(f.data() + at, kFields[k], n);
        at += n;
    }
    f[at++] = 'e';
    put(static_cast<std::uint32_t>(static_cast<std::int64_t>(data.size()) + lengthDelta), 4);
    if (!data.empty()) std::memcpy(f.data() + at, data.data(), data.size());
    f.resize(at + data.size());
    return f;
}

// Offset of the configuration data in BitFile's output.
inline constexpr std::uint32_t kBitFileDataOffset = 2 + 9 + 2 + (3 + 28) + (3 + 13) + (3 + 11) + (3 + 9) + 5;

}  // namespace capi_test
