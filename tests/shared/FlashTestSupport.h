#pragma once

// Helpers for the flash storage tests: a sandbox that points the calibration cache and the
// engineering directory (simulated flash images) at a private temporary directory, and
// independent little-endian readers and CRC-32 (zlib) for checking stored layouts.

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dspl/infra/EngineeringDir.h"
#include "shared/FlashCacheManager.h"
#include "shared/FlashDevice.h"
#include "support/TempDir.h"

namespace flash_test {

namespace fs = std::filesystem;

class Sandbox {
public:
    Sandbox() : cacheRoot(temp.path() / "cache"), engineering(temp.path() / "eng"), outside(temp.path() / "outside") {
        fs::create_directories(engineering);
        fs::create_directories(outside);
        OXV_API::FlashCacheManager::SetCacheRootOverride(cacheRoot);
        DSPL::EngineeringDir::Set(engineering);
    }
    ~Sandbox() {
        OXV_API::FlashCacheManager::SetCacheRootOverride({});
        DSPL::EngineeringDir::Set({});
    }

    oxv_test::TempDir temp;
    fs::path cacheRoot;
    fs::path engineering;
    fs::path outside;  // a directory beside the cache root that nothing may touch
};

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint64_t U64(const std::vector<uint8_t>& b, size_t at) {
    return uint64_t(U32(b, at)) | uint64_t(U32(b, at + 4)) << 32;
}
inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    PutU32(b, at, uint32_t(v));
    PutU32(b, at + 4, uint32_t(v >> 32));
}
inline uint32_t Crc(const uint8_t* data, size_t length) {
    return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}
inline uint32_t Crc(const std::vector<uint8_t>& b, size_t from, size_t length) {
    return Crc(b.data() + from, length);
}

// Microseconds from Julian day 0, computed here from the Unix time independently of the library.
inline uint64_t JulianMicrosecondsNow() {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    // 2440588 is the Julian day number of 1970-01-01.
    return uint64_t(2440588) * 86400000000ull + uint64_t(us.count());
}

inline std::vector<uint8_t> ReadPages(OXV_API::FlashDevice& device, unsigned page, unsigned count) {
    std::vector<uint8_t> out(size_t(count) * 256);
    if (device.ReadFlashPages(page, reinterpret_cast<char*>(out.data()), unsigned(out.size())) != 0) out.clear();
    return out;
}

inline std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return out;
}

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every path below `dir` (recursively, links not followed), relative to it.
inline std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(fs::relative(it->path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace flash_test
