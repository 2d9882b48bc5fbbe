#include "dspl/infra/EngineeringDir.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace DSPL {

namespace {
std::mutex g_mutex;
std::filesystem::path g_dir;  // guarded by g_mutex; empty: default
}  // namespace

std::filesystem::path EngineeringDir::Get() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_dir.empty()) return g_dir;
    }
    if (const char* env = std::getenv("OXV_ENGINEERING_DIR"); env && *env) return std::filesystem::path(env);
    return std::filesystem::path(".");
}

void EngineeringDir::Set(const std::filesystem::path& dir) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dir = dir;
}

std::filesystem::path EngineeringDir::PathFor(std::string_view fileName) {
    const auto cut = fileName.find_last_of("/\\");
    std::string_view leaf = cut == std::string_view::npos ? fileName : fileName.substr(cut + 1);
    // A drive prefix without a separator ("c:name") keeps only the name as well.
    if (leaf.size() >= 2 && leaf[1] == ':') leaf.remove_prefix(2);
    return Get() / std::string(leaf);
}

}  // namespace DSPL
