/*
 * Both checks work on plain bytes without copying or allocating; the field version finds the
 * length first and leaves the character rules to IsSafeName.
 */
#include "shared/SafeName.h"

#include <cstring>

namespace OXV_API {

bool IsSafeName(std::string_view name, std::size_t maxLength) {
    if (name.empty() || name.size() > maxLength) return false;
    if (name == "." || name == "..") return false;
    for (char c : name) {
        // Explicit ranges keep the result independent of the locale, and bytes above 127 fail.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool IsSafeNameField(const char* field, std::size_t capacity, std::size_t maxLength) {
    if (field == nullptr) return false;
    // The search stops at capacity, so an unterminated field is rejected, not overrun.
    const void* zero = std::memchr(field, 0, capacity);
    if (zero == nullptr) return false;
    const auto length = static_cast<std::size_t>(static_cast<const char*>(zero) - field);
    return IsSafeName(std::string_view(field, length), maxLength);
}

}  // namespace OXV_API
