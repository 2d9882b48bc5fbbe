/*
 * Makes one scratch directory per process on the first ScratchDir call, points the flash cache
 * root and the engineering directory below it, and hands out the stored path afterwards. Code that
 * relies on the redirected directories must therefore run after that call. The two file helpers
 * work on any path and do not create the directory themselves.
 */
#include "FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "dspl/infra/EngineeringDir.h"
#include "shared/FlashCacheManager.h"

namespace oxv_fuzz {

namespace {

std::filesystem::path g_scratch;

void RemoveScratch() {
    std::error_code ec;
    if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}

}  // namespace

const std::filesystem::path& ScratchDir() {
    if (g_scratch.empty()) {
        std::error_code ec;
        // Memory-backed when the machine has it: the targets write small files at every input,
        // and a disk turns that into waiting.
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) {
            base = std::filesystem::temp_directory_path(ec);
        }
        std::string pattern = (base / "oxv-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_scratch = pattern;
        // Registered after g_scratch was constructed, so it runs before that path is destroyed.
        std::atexit(RemoveScratch);
        std::filesystem::create_directories(g_scratch / "eng", ec);
        OXV_API::FlashCacheManager::SetCacheRootOverride(g_scratch / "cache");
        DSPL::EngineeringDir::Set(g_scratch / "eng");
    }
    return g_scratch;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace oxv_fuzz
