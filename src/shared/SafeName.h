#pragma once

#include <cstddef>
#include <string_view>

namespace OXV_API {

// Names that come from outside the library (an instrument's model name or serial number, a file
// name stored in flash or in a cache file, a caller's file name) and become one component of a
// path we build. A safe name is 1 to maxLength characters of [A-Za-z0-9_.-] and is neither "."
// nor "..": it can never leave the directory it is put in, name a parent, hide a separator or
// carry control characters.
bool IsSafeName(std::string_view name, std::size_t maxLength);

// The same for a fixed-size field that must hold a zero terminator within `capacity` bytes
// (a name in a flash record): the text before the first zero must be a safe name of at most
// maxLength characters.
bool IsSafeNameField(const char* field, std::size_t capacity, std::size_t maxLength);

}  // namespace OXV_API
