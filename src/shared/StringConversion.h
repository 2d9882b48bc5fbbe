#pragma once

#include <string>

namespace OXV_API {

// Conversion between wide strings and narrow strings in the character set of the environment's
// default locale (the "" locale, from LANG / LC_ALL / LC_CTYPE). Characters that cannot be
// converted are skipped. An environment naming a locale that does not exist falls back to "C".
std::string wstring2string(const std::wstring& text);
std::wstring string2wstring(const std::string& text);

// The same with a named locale (for instance "C.UTF-8"); an unknown name falls back to "C".
std::string wstring2string(const std::wstring& text, const char* localeName);
std::wstring string2wstring(const std::string& text, const char* localeName);

}  // namespace OXV_API
