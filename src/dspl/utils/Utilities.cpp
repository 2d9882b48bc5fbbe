/*
 * Formats the local time as text and turns paths into absolute ones. The file form of TimeStamp
 * goes through the buffer form, and GetAbsolutePathExt copies the heap result of GetAbsolutePath
 * into a fixed buffer and frees it. Failures come back as an empty time text or a null path.
 */
#include "dspl/utils/Utilities.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "dspl/infra/EngineeringDir.h"

namespace DSPL {

namespace {

// Copies `text` into fresh malloc memory; null when that fails.
char* MallocCopy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool IsDrivePath(const std::string& path) {
    // std::isalpha is undefined for negative values, which a plain char can hold; hence the cast.
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

char* Utilities::TimeStamp(char* out) {
    thread_local char buffer[TimeStampSize];
    char* dest = out != nullptr ? out : buffer;

    // The reentrant forms: the classic ones share one buffer between all threads.
    char text[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) text[0] = '\0';
    std::memcpy(dest, text, std::strlen(text) + 1);  // at most 25 characters and the terminator
    return dest;
}

void Utilities::TimeStamp(std::FILE* file) {
    if (file == nullptr) return;
    char text[40];
    TimeStamp(text);
    std::fprintf(file, "%s\n", text);
}

char* Utilities::GetAbsolutePath(const char* path) {
    if (path == nullptr) return nullptr;
    std::string text(path);
    // Tested before the separators are changed, so PathFor receives the path as the caller wrote
    // it.
    if (IsDrivePath(text)) return MallocCopy(EngineeringDir::PathFor(text).string());
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    if (!text.empty() && text[0] == '/') return MallocCopy(text);

    // The error_code form reports a failure without throwing.
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return nullptr;
    // An empty path yields the working directory with a separator at its end.
    return MallocCopy((cwd / text).string());
}

char* Utilities::GetAbsolutePathExt(const char* path, char* out) {
    thread_local char buffer[PathExtSize];
    char* full = GetAbsolutePath(path);
    if (full == nullptr) return nullptr;
    char* dest = out != nullptr ? out : buffer;
    const std::size_t len = std::strlen(full);
    // The terminator needs a byte as well, so 255 characters is the longest path accepted.
    if (len >= static_cast<std::size_t>(PathExtSize)) {
        // A cut path would name a different file.
        std::free(full);
        return nullptr;
    }
    std::memcpy(dest, full, len + 1);
    std::free(full);
    return dest;
}

}  // namespace DSPL
